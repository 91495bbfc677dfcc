#pragma once

// Light or dark appearance of the interface.
enum class Brightness { light, dark };
