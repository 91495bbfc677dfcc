#pragma once

// Where an element slides in from.
enum class SlideDirection { top, bottom, left, right };
