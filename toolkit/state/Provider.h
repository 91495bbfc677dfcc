#pragma once

// Everything needed to declare cells and use them: include this one header.
#include "toolkit/state/AsyncValue.h"
#include "toolkit/state/BasicProvider.h"
#include "toolkit/state/ProviderContainer.h"
#include "toolkit/state/ProviderFamily.h"
#include "toolkit/state/Ref.h"
#include "toolkit/state/StateNotifier.h"
