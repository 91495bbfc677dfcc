#pragma once

#include <QString>

namespace toolkit {

// The application's standard folders. Each call answers an absolute path to a folder that
// exists (it is created on demand); throws StateError when it cannot be created.
class PathProvider {
public:
    virtual ~PathProvider() = default;

    // Where the user's documents of this application live (the local database).
    virtual QString applicationDocumentsDirectory() const = 0;
    // Where the application keeps its own support files (the launch journal).
    virtual QString applicationSupportDirectory() const = 0;
    // Files that may be deleted at any time.
    virtual QString applicationCacheDirectory() const = 0;
    virtual QString temporaryDirectory() const = 0;
};

} // namespace toolkit
