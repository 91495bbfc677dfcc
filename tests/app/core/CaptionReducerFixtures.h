/*
 * src and tr both build through seg, which fills in the fields that tests seldom vary, and Meta
 * carries the links between a translation and its source. describe turns a row into one JSON
 * string. Rows of two reducers, or of a reducer and a plain rebuild, can then be compared with ==
 * and are readable when they differ.
 */
#pragma once

// Segments written briefly for the reducer's tests, and rows in a form a test can compare.
#include "app/models/CaptionRow.h"
#include "app/models/CaptionSegment.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace testsupport::reducer {

// The helpers below set one link each; a test that needs two at once writes a Meta in full.
struct Meta {
    std::optional<QString> sourceSegmentId;
    std::optional<QString> itemId;
    std::optional<QString> previousItemId;
};
inline Meta bySource(QString id) {
    return Meta{std::move(id), std::nullopt, std::nullopt};
}
inline Meta withItem(QString id) {
    return Meta{std::nullopt, std::move(id), std::nullopt};
}
inline Meta byPrevious(QString id) {
    return Meta{std::nullopt, std::nullopt, std::move(id)};
}

// The defaults put a segment in epoch 1 of the "system" audio, so for segments built without these
// arguments equal ids mean equal keys.
inline CaptionSegment seg(CaptionKind kind, QString id, qint64 revision, QString text,
                          CaptionStatus status = CaptionStatus::partial, Meta meta = Meta(),
                          qint64 epoch = 1, QString audio = QStringLiteral("system")) {
    return CaptionSegment(std::move(id), kind, epoch, std::move(audio), revision, std::move(text),
                          status, meta.sourceSegmentId, meta.itemId, meta.previousItemId,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}
inline CaptionSegment src(QString id, qint64 revision, QString text,
                          CaptionStatus status = CaptionStatus::partial, Meta meta = Meta(),
                          qint64 epoch = 1) {
    return seg(CaptionKind::source, std::move(id), revision, std::move(text), status, meta, epoch);
}
// meta comes before status here, unlike in src, and has no default, so a translation without links
// has to say so with {}.
inline CaptionSegment tr(QString id, qint64 revision, QString text, Meta meta,
                         CaptionStatus status = CaptionStatus::partial, qint64 epoch = 1) {
    return seg(CaptionKind::translation, std::move(id), revision, std::move(text), status, meta,
               epoch);
}

inline std::string describe(const CaptionRow& row) {
    nlohmann::ordered_json json;
    // A row without a source writes null, so the field is present in each description.
    json["source"] = row.source() ? row.source()->toJson() : nlohmann::ordered_json(nullptr);
    json["translations"] = nlohmann::ordered_json::array();
    for (const auto& t : row.translations()) {
        json["translations"].push_back(t.toJson());
    }
    return json.dump();
}

template <typename Rows> std::vector<std::string> describeAll(const Rows& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        out.push_back(describe(row));
    }
    return out;
}

} // namespace testsupport::reducer
