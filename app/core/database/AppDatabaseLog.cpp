/*
 * Defines the logging category object that the header only declares.
 */
#include "app/core/database/AppDatabaseLog.h"

Q_LOGGING_CATEGORY(lcAppDatabase, "AppDatabase")
