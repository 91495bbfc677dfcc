#pragma once

// The meaning of a session status pill.
enum class SessionTone { neutral, live, busy, success, warning, error };
