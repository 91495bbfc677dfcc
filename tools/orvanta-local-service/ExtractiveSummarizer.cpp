/*
 * Picks a summary out of a text by counting words. sentences() cuts the text into pieces,
 * contentWords() reduces each piece to the words worth counting, and summarize() counts these over
 * the whole text. For "keywords" it returns the most frequent words; otherwise it scores each
 * piece, keeps the best few and joins them. Nothing is kept between calls but the stop list, which
 * is built on first use.
 */
#include "tools/orvanta-local-service/ExtractiveSummarizer.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace localsummary {

namespace {

const QSet<QString>& summaryStopWords() {
    static const QSet<QString> words = [] {
        QSet<QString> set;
        // The Chinese entries are single characters because contentWords() looks up each half of a
        // pair by itself; the English ones are lower case to match its lowered runs.
        const char* list =
            "a about above after again against all am an and any are as at be because been "
            "before being below between both but by can could did do does doing down during "
            "each few for from further had has have having he her here hers herself him "
            "himself his how i if in into is it its itself just let me more most my myself no "
            "nor not now of off on once only or other our ours ourselves out over own same "
            "she should so some such than that the their theirs them themselves then there "
            "these they this those through to too under until up very was we were what when "
            "where which while who whom why will with would you your yours yourself "
            "yourselves also yes okay oh uh um yeah well like got get going go one two "
            "的 了 是 在 我 你 他 她 它 们 这 那 和 就 也 都 有 不 吗 呢 吧 啊 个 一 上 下";
        for (const QString& word : QString::fromUtf8(list).split(QLatin1Char(' '))) {
            set.insert(word);
        }
        return set;
    }();
    return words;
}

bool isHan(QChar c) {
    return c.script() == QChar::Script_Han;
}

bool isSentenceEnd(QChar c) {
    static const QString ends = QStringLiteral(".!?\n\u3002\uff01\uff1f");
    return ends.contains(c);
}

QStringList summaryPieces(const QString& sentence) {
    const QStringList words =
        sentence.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Text within the limit keeps its own spacing, while longer text is rejoined with single
    // spaces: 70 words give pieces of 30, 30 and 10. Text without spaces counts as one word and is
    // not cut.
    if (words.size() <= ExtractiveSummarizer::kMaxSentenceWords) {
        return {sentence};
    }
    QStringList pieces;
    for (qsizetype i = 0; i < words.size(); i += ExtractiveSummarizer::kMaxSentenceWords) {
        pieces.append(words.mid(i, ExtractiveSummarizer::kMaxSentenceWords).join(QLatin1Char(' ')));
    }
    return pieces;
}

} // namespace

QStringList ExtractiveSummarizer::sentences(const QString& text) {
    QStringList result;
    QString current;
    const auto flush = [&] {
        const QString sentence = current.trimmed();
        if (!sentence.isEmpty()) {
            result.append(summaryPieces(sentence));
        }
        current.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A line break is left out of the sentence but still ends it below.
        if (c != QLatin1Char('\n')) {
            current.append(c);
        }
        // "3.5" and "e.g." stay whole: an ASCII stop ends a sentence only before a space.
        const bool asciiStop =
            c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?');
        // So "Really?! Yes." splits into "Really?!" and "Yes.", while the full-width stops split
        // wherever they stand.
        if (isSentenceEnd(c) && (!asciiStop || i + 1 == text.size() || text.at(i + 1).isSpace())) {
            flush();
        }
    }
    // Keeps a last sentence that has no closing mark.
    flush();
    return result;
}

QStringList ExtractiveSummarizer::contentWords(const QString& sentence) {
    QStringList words;
    const QSet<QString>& stop = summaryStopWords();
    QString run;
    bool hanRun = false;
    const auto flush = [&] {
        if (hanRun) {
            // Chinese has no spaces: pairs of characters stand in for words.
            for (qsizetype i = 0; i + 1 < run.size(); ++i) {
                // A run ABC gives AB and BC. A stop character drops each pair it is in, and a run
                // of one character gives nothing.
                if (!stop.contains(run.mid(i, 1)) && !stop.contains(run.mid(i + 1, 1))) {
                    words.append(run.mid(i, 2));
                }
            }
        } else if (run.size() >= 3 && !stop.contains(run)) {
            words.append(run);
        }
        run.clear();
    };
    for (const QChar c : sentence) {
        const bool han = isHan(c);
        // A change between Han and other characters also ends a run, so "Linux很好" gives "linux"
        // and "很好". The flush has to come before hanRun is updated, since it reads the old run's
        // kind from it.
        if (!c.isLetterOrNumber() || (!run.isEmpty() && han != hanRun)) {
            flush();
        }
        if (c.isLetterOrNumber()) {
            hanRun = han;
            run.append(c.toLower());
        }
    }
    flush();
    return words;
}

QString ExtractiveSummarizer::summarize(const QString& text, const QString& kind) {
    const QStringList all = sentences(text);
    std::vector<QStringList> words;
    QHash<QString, int> frequency;
    QStringList order; // content words by first appearance, to break ties
    for (const QString& sentence : all) {
        words.push_back(contentWords(sentence));
        for (const QString& word : words.back()) {
            if (frequency[word]++ == 0) {
                order.append(word);
            }
        }
    }

    if (kind == QStringLiteral("keywords")) {
        std::stable_sort(order.begin(), order.end(), [&](const QString& a, const QString& b) {
            return frequency.value(a) > frequency.value(b);
        });
        return order.mid(0, kKeywords).join(QStringLiteral(", "));
    }

    // The fallback to 1 avoids dereferencing the end iterator when no content words were found, as
    // in a text of stop words alone.
    const int highest = std::max(
        1, frequency.isEmpty() ? 1 : *std::max_element(frequency.cbegin(), frequency.cend()));
    std::vector<double> score(all.size(), 0.0);
    for (std::size_t i = 0; i < score.size(); ++i) {
        for (const QString& word : words[i]) {
            score[i] += double(frequency.value(word)) / highest;
        }
        // The square root dampens the advantage of long sentences without cancelling it: if all
        // words have the top frequency, four words score 4 / 2 = 2 and nine score 9 / 3 = 3.
        score[i] /= std::sqrt(double(std::max<qsizetype>(1, words[i].size())));
    }
    const auto count = static_cast<std::size_t>(all.size());
    // Half of the pieces rounded up, at most 8, for "detailed"; a fifth rounded up, at most 3,
    // otherwise. Seven pieces give 4 or 2.
    const std::size_t wanted = kind == QStringLiteral("detailed")
                                   ? std::clamp<std::size_t>((count + 1) / 2, 1, 8)
                                   : std::clamp<std::size_t>((count + 4) / 5, 1, 3);
    std::vector<std::size_t> ranked(count);
    for (std::size_t i = 0; i < count; ++i) {
        ranked[i] = i;
    }
    // Stable, so of two equal scores the earlier sentence wins.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](std::size_t a, std::size_t b) { return score[a] > score[b]; });
    // For empty text wanted is still 1, and min() keeps the resize from adding an index with no
    // sentence behind it.
    ranked.resize(std::min(wanted, count));
    std::sort(ranked.begin(), ranked.end());
    QStringList chosen;
    for (const std::size_t i : ranked) {
        chosen.append(all[static_cast<qsizetype>(i)]);
    }
    return chosen.join(QLatin1Char(' '));
}

} // namespace localsummary
