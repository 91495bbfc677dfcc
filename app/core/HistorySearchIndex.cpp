#include "app/core/HistorySearchIndex.h"

#include <algorithm>
#include <cstring>

namespace {

// Between two texts: a query never holds it (a query that does is compared directly), so no
// match can run from one text into the next.
constexpr char kTextBreak = '\0';

bool indexableText(const QString& text) {
    return text.isValidUtf16();
}

// The lower-cased text as UTF-8. Plain ASCII, the common case, is lowered byte by byte, which
// gives what QString::toLower gives at a fraction of its cost.
QByteArray loweredUtf8(const QString& text) {
    QByteArray bytes = text.toUtf8();
    const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        return text.toLower().toUtf8();
    }
    for (char& c : bytes) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return bytes;
}

} // namespace

HistorySearchIndex::HistorySearchIndex(const SharedList<HistoryEntry>& entries) {
    m_ids.reserve(entries.size());
    m_starts.reserve(entries.size() + 1);
    m_direct.reserve(entries.size());
    qsizetype size = 0;
    for (const HistoryEntry& entry : entries) {
        size += entry.originalText.size() + entry.translatedText.size() + 4;
    }
    m_texts.reserve(size + size / 2);
    m_positions.reserve(qsizetype(entries.size()));
    for (const HistoryEntry& entry : entries) {
        m_positions.insert(entry.id, m_ids.size());
        m_ids.push_back(entry.id);
        m_starts.push_back(m_texts.size());
        const QString texts[] = {entry.previewOriginal.value_or(QString()),
                                 entry.previewTranslated.value_or(QString()), entry.originalText,
                                 entry.translatedText};
        const bool direct = !std::all_of(std::begin(texts), std::end(texts), indexableText);
        m_direct.push_back(direct);
        if (direct) {
            continue;
        }
        for (const QString& text : texts) {
            m_texts.append(loweredUtf8(text));
            m_texts.append(kTextBreak);
        }
    }
    m_starts.push_back(m_texts.size());
}

bool HistorySearchIndex::matches(const HistoryEntry& entry, const QString& query) {
    return entry.previewOriginal.value_or(QString()).toLower().contains(query) ||
           entry.previewTranslated.value_or(QString()).toLower().contains(query) ||
           entry.originalText.toLower().contains(query) ||
           entry.translatedText.toLower().contains(query);
}

std::vector<bool> HistorySearchIndex::hits(const QByteArray& needle) const {
    std::vector<bool> found(m_ids.size(), false);
    const char* texts = m_texts.constData();
    qsizetype from = 0;
    while (from < m_texts.size()) {
        const void* at = memmem(texts + from, std::size_t(m_texts.size() - from),
                                needle.constData(), std::size_t(needle.size()));
        if (!at) {
            break;
        }
        const qsizetype offset = static_cast<const char*>(at) - texts;
        // The entry whose texts hold the match; the search goes on at the next entry.
        const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
        found[std::size_t(next - m_starts.begin() - 1)] = true;
        from = *next;
    }
    return found;
}

std::vector<std::uint32_t> HistorySearchIndex::filter(const SharedList<HistoryEntry>& list,
                                                      const QString& query) const {
    std::vector<std::uint32_t> kept;
    const bool indexable = indexableText(query) && !query.contains(QChar(char16_t(kTextBreak)));
    const std::vector<bool> found = indexable ? hits(query.toUtf8()) : std::vector<bool>();
    // `list` mostly keeps the index's order: the entry after the last one found is tried first.
    std::size_t next = 0;
    std::uint32_t position = 0;
    for (const HistoryEntry& entry : list) {
        std::size_t at = next;
        if (at >= m_ids.size() || m_ids[at] != entry.id) {
            const auto known = m_positions.constFind(entry.id);
            at = known == m_positions.constEnd() ? m_ids.size() : *known;
        }
        bool match = false;
        if (!indexable || at == m_ids.size() || m_direct[at]) {
            match = matches(entry, query);
        } else {
            match = found[at];
        }
        if (at != m_ids.size()) {
            next = at + 1;
        }
        if (match) {
            kept.push_back(position);
        }
        ++position;
    }
    return kept;
}
