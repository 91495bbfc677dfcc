#pragma once

#include <QString>
#include <QStringList>

namespace localsummary {

// The stand-in's summaries, made without any model: the text's highest-scoring sentences (each
// scored by how frequent its content words are in the whole text) in their original order for
// the "basic" and "detailed" kinds, the most frequent content words for "keywords". English
// content words are letter runs outside a stop list; Chinese ones are character pairs.
class ExtractiveSummarizer {
public:
    // `kind` is "basic", "detailed" or "keywords"; any other kind reads as "basic".
    static QString summarize(const QString& text, const QString& kind);

    // Sentences at . ! ? and their full-width forms and at line ends; a run of more than
    // kMaxSentenceWords words without one (recogniser output has no punctuation) is cut into
    // pieces of that many words.
    static QStringList sentences(const QString& text);
    static QStringList contentWords(const QString& sentence);

    static constexpr int kMaxSentenceWords = 30;
    static constexpr int kKeywords = 8;
};

} // namespace localsummary
