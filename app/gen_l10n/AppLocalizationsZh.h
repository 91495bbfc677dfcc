#pragma once

#include "app/gen_l10n/AppLocalizations.h"

// The Simplified Chinese texts.
class AppLocalizationsZh : public AppLocalizations {
public:
    AppLocalizationsZh();
};
