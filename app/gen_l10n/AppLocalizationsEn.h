#pragma once

#include "app/gen_l10n/AppLocalizations.h"

// The English texts.
class AppLocalizationsEn : public AppLocalizations {
public:
    AppLocalizationsEn();
};
