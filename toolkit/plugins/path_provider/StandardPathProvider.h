#pragma once

#include "toolkit/plugins/path_provider/PathProvider.h"

#include <QStandardPaths>

namespace toolkit {

// The folders of QStandardPaths for the running application's organisation and name.
// Documents and support files both go to the application data folder, so the database is
// never scattered into the user's own Documents folder.
class StandardPathProvider final : public PathProvider {
public:
    QString applicationDocumentsDirectory() const override;
    QString applicationSupportDirectory() const override;
    QString applicationCacheDirectory() const override;
    QString temporaryDirectory() const override;

private:
    static QString ensure(QStandardPaths::StandardLocation location);
};

} // namespace toolkit
