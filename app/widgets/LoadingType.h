#pragma once

// The indicator drawn by LoadingStateWidget.
enum class LoadingType { circular, linear, progress, dots, pulse, skeleton, custom };
