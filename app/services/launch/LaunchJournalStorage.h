#pragma once

#include <nlohmann/json.hpp>

#include <functional>

// Where the launch journal keeps its state: one operation that reads the state, lets `body`
// change it and stores the result. A body that throws stores nothing; the failure passes on.
class LaunchJournalStorage {
public:
    using Body = std::function<void(nlohmann::json& state)>;

    virtual ~LaunchJournalStorage() = default;
    virtual void transaction(const Body& body) = 0;
};
