#pragma once

// Which pane the history section shows.
enum class HistoryContentState { list, detail };
