/*
 * Rethrows a captured exception to learn its type and picks the matching text; a null pointer
 * gives an empty string, and an unknown type a fixed text.
 */
#include "app/screens/ErrorText.h"

#include "app/config/UrlLauncherException.h"

QString errorTextForm(std::exception_ptr failure) {
    if (!failure) {
        return {};
    }
    try {
        std::rethrow_exception(failure);
    } catch (const UrlLauncherException& error) {
        return error.toString();
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
