/*
 * Checks the rules of a terminology preset without any service or storage: its validation, the
 * JSON it is stored as, the smaller JSON of its corpus and its match on a language pair.
 * Validation returns a message for a broken rule and nothing for a valid preset, and it judges
 * terms after trimming. The helpers build presets close to the limits, so that neighbouring cases
 * differ by one term, one character or one byte.
 */
#include "app/models/TerminologyPreset.h"
#include "toolkit/core/Errors.h"

#include <gtest/gtest.h>

namespace {

TerminologyPreset presetOf(QList<TerminologyPhrase> phrases, QString name = QStringLiteral("Med")) {
    return TerminologyPreset{QStringLiteral("1"), std::move(name), QStringLiteral("zh"),
                             QStringLiteral("en"), std::move(phrases)};
}

// The number makes each source different, so a long list cannot fail on the duplicate rule when
// the count is being tested.
QList<TerminologyPhrase> numberedPhrases(int count) {
    QList<TerminologyPhrase> phrases;
    for (int i = 0; i < count; ++i) {
        phrases.append({QStringLiteral("term %1").arg(i), QStringLiteral("word %1").arg(i)});
    }
    return phrases;
}

QString repeated(const QString& unit, int times) {
    QString text;
    for (int i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

// 58 phrases of 128-character terms: 16369 bytes of compact corpus when all are ASCII. Each
// two-byte letter in the last translation adds one byte, and so does an escaped quotation
// mark in the last source.
TerminologyPreset corpusWith(int accented, bool withQuote) {
    QList<TerminologyPhrase> phrases;
    for (int i = 0; i < 58; ++i) {
        // Three padded digits keep the sources distinct and equally long: 3 + 125 letters make
        // 128, and with the quotation mark 3 + 1 + 124 do as well.
        const QString number = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        const bool last = i == 57;
        const QString source = last && withQuote
                                   ? number + QStringLiteral("\"") + QString(124, QLatin1Char('x'))
                                   : number + QString(125, QLatin1Char('x'));
        // The accented letters take the place of plain ones, so the term stays at 128 characters
        // while its UTF-8 size grows. With 15 of them the corpus has 16369 + 15 = 16384 bytes,
        // exactly 16 KiB; with 16 it is one byte over. An escaped quotation mark uses up one of
        // those bytes, which moves the limit to 14.
        const QString target =
            last ? QString(accented, QChar(0xE9)) + QString(128 - accented, QLatin1Char('y'))
                 : QString(128, QLatin1Char('y'));
        phrases.append({source, target});
    }
    return presetOf(phrases);
}

TEST(TerminologyPresetTest, ValidationRulesInOrder) {
    const QString termLength = QStringLiteral(
        "Each source and translation needs 1–128 characters, without control characters.");
    // One character outside the basic plane takes two UTF-16 units and four UTF-8 bytes. 128 of
    // them are 256 units and are still accepted, so the limit counts code points.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // A row without a message expects a valid preset. Trimming removes the ideographic space and
    // U+FEFF as well as plain blanks, so a name or translation made of blanks counts as empty and
    // padded terms are measured without their padding. Sources are compared after trimming but
    // with their case: " CT " repeats "CT", while "ct" does not. Control characters inside a term
    // are refused, both the tab and U+0085.
    const struct {
        const char* name;
        TerminologyPreset preset;
        std::optional<QString> message;
    } rows[] = {
        {"a valid preset", presetOf(numberedPhrases(3)), std::nullopt},
        {"a name of spaces", presetOf(numberedPhrases(3), QStringLiteral("  \u3000 ")),
         QStringLiteral("Enter a preset name.")},
        {"no terms", presetOf({}), QStringLiteral("Use 1–100 terms.")},
        {"100 terms", presetOf(numberedPhrases(100)), std::nullopt},
        {"101 terms", presetOf(numberedPhrases(101)), QStringLiteral("Use 1–100 terms.")},
        {"128 characters outside the basic plane",
         presetOf({{repeated(emoji, 128), QStringLiteral("t")}}), std::nullopt},
        {"129 of them", presetOf({{repeated(emoji, 129), QStringLiteral("t")}}), termLength},
        {"128 letters within spaces",
         presetOf(
             {{QStringLiteral("  ") + QString(128, QLatin1Char('a')) + QStringLiteral("\ufeff "),
               QStringLiteral("t")}}),
         std::nullopt},
        {"a tab inside a term", presetOf({{QStringLiteral("a\tb"), QStringLiteral("t")}}),
         termLength},
        {"a C1 control in a translation",
         presetOf({{QStringLiteral("a"), QStringLiteral("x\u0085y")}}), termLength},
        {"an empty translation", presetOf({{QStringLiteral("a"), QStringLiteral("   ")}}),
         termLength},
        {"sources differing by spaces",
         presetOf({{QStringLiteral("CT"), QStringLiteral("a")},
                   {QStringLiteral(" CT "), QStringLiteral("b")}}),
         QStringLiteral("Duplicate source term: CT")},
        {"sources differing in case",
         presetOf({{QStringLiteral("ct"), QStringLiteral("a")},
                   {QStringLiteral("CT"), QStringLiteral("b")}}),
         std::nullopt},
        {"a corpus of exactly 16 KiB", corpusWith(15, false), std::nullopt},
        {"one byte more", corpusWith(16, false),
         QStringLiteral("The terminology set exceeds 16 KiB.")},
        {"16 KiB with an escaped quotation mark", corpusWith(14, true), std::nullopt},
        {"one byte more with it", corpusWith(15, true),
         QStringLiteral("The terminology set exceeds 16 KiB.")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.preset.validate(), row.message) << row.name;
    }
    // The flag selects the Chinese wording of the same rules, again with the repeated source in
    // the message.
    EXPECT_EQ(presetOf({}).validate(true), QStringLiteral("请使用 1–100 个术语。"));
    EXPECT_EQ(presetOf({{QStringLiteral("CT"), QStringLiteral("a")},
                        {QStringLiteral("CT"), QStringLiteral("b")}})
                  .validate(true),
              QStringLiteral("源词重复：CT"));
}

TEST(TerminologyPresetTest, StoredFormAndCorpusAreTrimmedAndOrdered) {
    const TerminologyPreset preset{
        QStringLiteral("1718000000000000"),
        QStringLiteral(" Cardio "),
        QStringLiteral("auto"),
        QStringLiteral("en"),
        {{QStringLiteral(" 心电图\ufeff"), QStringLiteral(" ECG \"12\" ")},
         {QStringLiteral("a\\b"), QStringLiteral("c")}}};
    // The phrases lose their outer blanks here while the name keeps its own. The comparison is on
    // text, so the key order is part of the stored form.
    EXPECT_EQ(preset.toJson().dump(),
              std::string(R"({"id":"1718000000000000","name":" Cardio ","sourceLanguage":"auto",)"
                          R"("targetLanguage":"en","phrases":[{"source":"心电图","target":)"
                          R"("ECG \"12\""},{"source":"a\\b","target":"c"}]})"));
    // The corpus holds the phrases alone, without id, name or languages, and this is the text the
    // 16 KiB limit measures.
    EXPECT_EQ(preset.corpus().dump(),
              std::string(R"({"phrases":[{"source":"心电图","target":"ECG \"12\""},)"
                          R"({"source":"a\\b","target":"c"}]})"));

    // Read back as stored: the text is kept, the phrases trimmed when it was written.
    const TerminologyPreset read = TerminologyPreset::fromJson(preset.toJson());
    EXPECT_EQ(read.name, QStringLiteral(" Cardio "));
    EXPECT_EQ(read.phrases.front().source, QStringLiteral("心电图"));

    // Each text is valid JSON, so the error must come from fromJson and not from the parser. In
    // turn they lack the target language, have a number as id, an object in place of the phrase
    // list, a phrase without a target, and an array at the top.
    for (
        const char* broken :
        {R"({"id":"1","name":"n","sourceLanguage":"zh","phrases":[]})",
         R"({"id":1,"name":"n","sourceLanguage":"zh","targetLanguage":"en","phrases":[]})",
         R"({"id":"1","name":"n","sourceLanguage":"zh","targetLanguage":"en","phrases":{}})",
         R"({"id":"1","name":"n","sourceLanguage":"zh","targetLanguage":"en","phrases":[{"source":"a"}]})",
         R"(["not an object"])"}) {
        EXPECT_THROW(TerminologyPreset::fromJson(nlohmann::ordered_json::parse(broken)),
                     toolkit::FormatError)
            << broken;
    }
}

TEST(TerminologyPresetTest, MatchesBothCodesExactly) {
    const TerminologyPreset automatic{
        QStringLiteral("1"), QStringLiteral("n"), QStringLiteral("auto"), QStringLiteral("en"), {}};
    EXPECT_TRUE(automatic.matches(QStringLiteral("auto"), QStringLiteral("en")));
    // "auto" is compared as an ordinary code and is no wildcard: a preset for automatic detection
    // does not cover zh, and the last check shows the same the other way round.
    EXPECT_FALSE(automatic.matches(QStringLiteral("zh"), QStringLiteral("en")));
    EXPECT_FALSE(automatic.matches(QStringLiteral("auto"), QStringLiteral("EN")));
    const TerminologyPreset chinese{
        QStringLiteral("2"), QStringLiteral("n"), QStringLiteral("zh"), QStringLiteral("en"), {}};
    EXPECT_FALSE(chinese.matches(QStringLiteral("auto"), QStringLiteral("en")));
}

} // namespace
