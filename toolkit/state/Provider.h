#pragma once

// Everything needed to declare cells and use them: include this one header.
//
//   inline const Provider<std::shared_ptr<Db>> dbProvider{
//       [](Ref& ref) {
//           auto db = std::make_shared<Db>();
//           ref.onDispose([db] { db->close(); });
//           return db;
//       },
//       QStringLiteral("dbProvider")};
//   inline const StateProvider<int> revisionProvider{[](Ref&) { return 0; },
//                                                    QStringLiteral("revisionProvider")};
//   inline const NotifierProvider<AuthStateNotifier> authProvider{
//       [](Ref& ref) { return std::make_shared<AuthStateNotifier>(ref); },
//       QStringLiteral("authProvider")};
//   inline const FutureProviderFamily<QList<Preset>, QString> presetsProvider{
//       [](Ref& ref, const QString& userId) { return loadPresets(ref.watch(dbProvider), userId); },
//       QStringLiteral("presetsProvider"), autoDispose};
//
// Coroutines: let the create function call a free coroutine function that takes what it needs
// by value (a Ref is a handle and may be copied); a coroutine lambda's captures die with the
// lambda. Values are copied out of cells: hold services as std::shared_ptr. Values with == only
// notify when they really change; give records an `operator==` (= default) where that matters.
#include "toolkit/state/AsyncValue.h"
#include "toolkit/state/BasicProvider.h"
#include "toolkit/state/ProviderContainer.h"
#include "toolkit/state/ProviderFamily.h"
#include "toolkit/state/Ref.h"
#include "toolkit/state/StateNotifier.h"
