#pragma once

#include <QString>

#include <exception>

// The text form of a failure as the screens show it after their fixed prefixes: a page that
// could not be opened prints as "Exception: <message>", other failures as their own text.
QString errorTextForm(std::exception_ptr failure);
