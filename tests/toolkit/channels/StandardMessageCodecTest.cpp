/*
 * Tests a codec that turns QCborValue trees into CBOR bytes and back, and the codec for method
 * calls and envelopes layered on it. Encoded values are decoded again and compared, while byte
 * strings written out in hex pin what the decoder takes and refuses on its own. Bad bytes or
 * values must end in FormatError, and random and damaged inputs check that rule beyond the listed
 * cases.
 */
#include "toolkit/channels/StandardMessageCodec.h"
#include "tests/toolkit/channels/QtPrinters.h"
#include "toolkit/channels/StandardMethodCodec.h"
#include "toolkit/core/Errors.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using toolkit::FormatError;
using toolkit::StandardMessageCodec;
using toolkit::StandardMethodCodec;

namespace {

QCborValue roundTrip(const QCborValue& value) {
    return StandardMessageCodec::decode(StandardMessageCodec::encode(value));
}

QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

// Any outcome but FormatError (or success) on hostile bytes is a fault.
void expectDecodesOrFormatError(const QByteArray& bytes) {
    // Other exception types are left uncaught, so gtest reports them as a failure of the calling
    // test.
    try {
        const QCborValue value = StandardMessageCodec::decode(bytes);
        // What was accepted must be re-encodable and read back the same.
        EXPECT_EQ(roundTrip(value), value) << bytes.toHex().constData();
    } catch (const FormatError&) {
    }
}

} // namespace

TEST(StandardMessageCodec, RoundTripsEveryValueKindKeepingItsType) {
    QCborMap nested;
    nested.insert(QStringLiteral("list"), QCborArray{1, 2.5, QStringLiteral("x"), nullptr});
    nested.insert(QStringLiteral("empty"), QCborMap());
    const struct {
        const char* name;
        QCborValue value;
    } cases[] = {
        {"null", QCborValue(nullptr)},
        {"false", QCborValue(false)},
        {"true", QCborValue(true)},
        {"zero", QCborValue(0)},
        {"negative", QCborValue(-1)},
        {"int64 min", QCborValue(std::numeric_limits<qint64>::min())},
        {"int64 max", QCborValue(std::numeric_limits<qint64>::max())},
        {"integral double stays double", QCborValue(2.0)},
        {"fraction", QCborValue(-0.125)},
        {"infinity", QCborValue(std::numeric_limits<double>::infinity())},
        {"empty text", QCborValue(QString())},
        {"unicode text", QCborValue(QStringLiteral("字幕 \u00e9 \U0001F600"))},
        {"bytes with zeros", QCborValue(QByteArray("\x00\x01\xff\x00", 4))},
        {"empty bytes", QCborValue(QByteArray())},
        {"empty array", QCborValue(QCborArray())},
        {"nested map", QCborValue(QCborMap{{QStringLiteral("a"), nested}, {2, QCborArray{}}})},
    };
    for (const auto& c : cases) {
        const QCborValue back = roundTrip(c.value);
        EXPECT_EQ(back.type(), c.value.type()) << c.name;
        EXPECT_EQ(back, c.value) << c.name;
    }
    const QCborValue nan = roundTrip(QCborValue(std::nan("")));
    ASSERT_TRUE(nan.isDouble());
    EXPECT_TRUE(std::isnan(nan.toDouble()));
}

TEST(StandardMessageCodec, UndefinedCrossesAsNullAndNonPlainValuesAreRefused) {
    // A default-constructed QCborValue is undefined. The decoder refuses its byte f7, as a case
    // further down shows, so the change to null has to happen while encoding.
    EXPECT_TRUE(roundTrip(QCborValue()).isNull());
    EXPECT_TRUE(roundTrip(QCborArray{QCborValue()}).toArray().at(0).isNull());

    // Dates and URLs are tagged values in QCborValue, like the bignum. The last entry has its
    // simple value inside an array, so encode must check the elements and not just the outer
    // value.
    const QCborValue refused[] = {
        QCborValue(QCborKnownTags::PositiveBignum, QByteArray("\x01", 1)),
        QCborValue(QDateTime::fromSecsSinceEpoch(0)),
        QCborValue(QUrl(QStringLiteral("https://example.invalid"))),
        QCborValue(QCborSimpleType(99)),
        QCborArray{1, QCborValue(QCborSimpleType(16))},
    };
    for (const auto& value : refused) {
        EXPECT_THROW(StandardMessageCodec::encode(value), FormatError);
    }
}

TEST(StandardMessageCodec, MapKeysOfDifferentTypesStayDistinct) {
    QCborMap map;
    // Explicit QCborValue keys: QCborMap::insert would turn 1.0 and true into integers.
    map.insert(QCborValue(1), QStringLiteral("integer one"));
    map.insert(QCborValue(QStringLiteral("1")), QStringLiteral("text one"));
    map.insert(QCborValue(1.0), QStringLiteral("double one"));
    map.insert(QCborValue(QByteArray("1")), QStringLiteral("bytes one"));
    map.insert(QCborValue(true), QStringLiteral("true"));
    map.insert(QCborValue(QCborArray{1}), QStringLiteral("array"));
    // Six entries before encoding show that QCborMap itself keeps the keys apart, so a loss found
    // later comes from the codec.
    ASSERT_EQ(map.size(), 6);

    const QCborMap back = roundTrip(map).toMap();
    ASSERT_EQ(back.size(), 6);
    EXPECT_EQ(back.value(QCborValue(1)).toString(), QStringLiteral("integer one"));
    EXPECT_EQ(back.value(QCborValue(QStringLiteral("1"))).toString(), QStringLiteral("text one"));
    EXPECT_EQ(back.value(QCborValue(1.0)).toString(), QStringLiteral("double one"));
    EXPECT_EQ(back.value(QCborValue(true)).toString(), QStringLiteral("true"));
    EXPECT_EQ(back.value(QCborValue(QByteArray("1"))).toString(), QStringLiteral("bytes one"));
    EXPECT_EQ(back.value(QCborValue(QCborArray{1})).toString(), QStringLiteral("array"));
}

TEST(StandardMessageCodec, RefusesMalformedAndUnsupportedBytes) {
    // Limits worth knowing in this table: 1b 80 00 ... is 2^63, one above the largest int64, and
    // 3b 80 00 ... is -1 - 2^63, one below the smallest. In a2 01 00 19 00 01 01 both keys are the
    // integer 1, written once in one byte and once in three, so duplicates have to be found by
    // value and not by comparing bytes.
    const struct {
        const char* name;
        const char* hex;
    } cases[] = {
        {"empty", ""},
        {"truncated integer", "19 01"},
        {"truncated text", "63 61 62"},
        {"truncated array", "83 01 02"},
        {"unterminated indefinite array", "9f 01 02"},
        {"trailing bytes", "01 02"},
        {"lone break", "ff"},
        {"reserved additional info", "1c"},
        {"tag", "c1 1a 00 00 00 00"},
        {"undefined", "f7"},
        {"simple value 16", "f0"},
        {"simple value 255", "f8 ff"},
        {"integer above int64", "1b 80 00 00 00 00 00 00 00"},
        {"integer below int64", "3b 80 00 00 00 00 00 00 00"},
        {"integer -2^64", "3b ff ff ff ff ff ff ff ff"},
        {"invalid utf-8", "62 c3 28"},
        {"duplicate integer key", "a2 01 00 01 01"},
        {"duplicate key spelled two ways", "a2 01 00 19 00 01 01"},
        {"duplicate key in nested map key", "a1 a2 01 00 01 00 00"},
        {"map key without value", "bf 01 ff"},
        {"huge byte string length", "5b 7f ff ff ff ff ff ff ff 00"},
        {"huge array length", "9b 7f ff ff ff ff ff ff ff 00"},
        {"text chunk of wrong type", "7f 41 61 ff"},
        {"byte chunk of wrong type", "5f 61 61 ff"},
        {"truncated byte string in array", "82 44 00 01"},
    };
    // The huge lengths claim 2^63 - 1 items with a single byte behind them. Reserving that much up
    // front would end in an allocation error rather than FormatError and fail here.
    for (const auto& c : cases) {
        EXPECT_THROW(StandardMessageCodec::decode(hex(c.hex)), FormatError) << c.name;
    }
    // Nesting bombs are refused, not followed into a stack overflow.
    QByteArray deep(100000, char(0x81));
    // Each 0x81 opens an array of one element and this zero fills the innermost, so the bytes are
    // complete and only the depth is left as a reason to refuse them.
    deep.append(char(0x00));
    EXPECT_THROW(StandardMessageCodec::decode(deep), FormatError);
}

TEST(StandardMessageCodec, AcceptsOtherWellFormedSpellings) {
    // Indefinite-length containers and strings, half floats, the extreme integers.
    EXPECT_EQ(StandardMessageCodec::decode(hex("9f 01 02 ff")), QCborValue(QCborArray{1, 2}));
    EXPECT_EQ(StandardMessageCodec::decode(hex("7f 61 61 61 62 ff")),
              QCborValue(QStringLiteral("ab")));
    // Half float 3c00 has exponent 15, equal to the bias, and no fraction bits, which makes 1.0;
    // it must arrive as a double.
    EXPECT_EQ(StandardMessageCodec::decode(hex("f9 3c 00")), QCborValue(1.0));
    // Major type 3 stores n for the value -1 - n: with n = 2^63 - 1 this is -2^63, the last value
    // that fits.
    EXPECT_EQ(StandardMessageCodec::decode(hex("3b 7f ff ff ff ff ff ff ff")),
              QCborValue(std::numeric_limits<qint64>::min()));
    EXPECT_EQ(StandardMessageCodec::decode(hex("a2 01 00 61 31 00")).toMap().size(), 2);
}

TEST(StandardMessageCodec, RandomAndDamagedInputNeverCrashes) {
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes(1 + round % 40, Qt::Uninitialized);
        for (char& b : bytes) {
            b = char(byte(random));
        }
        expectDecodesOrFormatError(bytes);
    }

    QCborMap sample;
    sample.insert(QStringLiteral("text"), QStringLiteral("caption"));
    sample.insert(7, QCborArray{1.5, QByteArray(20, 'x'), QCborMap{{false, nullptr}}});
    const QByteArray valid = StandardMethodCodec::encodeSuccessEnvelope(sample);
    // CBOR items carry their own length, so no proper prefix of the envelope is complete, and each
    // cut, from zero bytes on, must be refused.
    for (int length = 0; length < valid.size(); ++length) {
        EXPECT_THROW(StandardMessageCodec::decode(valid.left(length)), FormatError) << length;
    }
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = valid;
        // The new byte may equal the old one or still give a readable message, so success is as
        // acceptable here as FormatError.
        damaged[int(random() % damaged.size())] = char(byte(random));
        expectDecodesOrFormatError(damaged);
        try {
            StandardMethodCodec::decodeEnvelope(damaged);
        } catch (const FormatError&) {
        }
    }
}

TEST(StandardMethodCodec, EnvelopesRoundTripAndMalformedOnesAreRefused) {
    const auto call = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(
        {QStringLiteral("startCapture"), QCborMap{{QStringLiteral("sampleRate"), 16000}}}));
    EXPECT_EQ(call.method, QStringLiteral("startCapture"));
    EXPECT_EQ(call.arguments.toMap().value(QStringLiteral("sampleRate")), QCborValue(16000));

    const auto error = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeErrorEnvelope(
        QStringLiteral("STOP_FAILED"), std::nullopt, QCborArray{1}));
    ASSERT_EQ(error.kind, StandardMethodCodec::Envelope::Kind::error);
    EXPECT_EQ(error.error->code(), QStringLiteral("STOP_FAILED"));
    EXPECT_FALSE(error.error->message().has_value());
    EXPECT_EQ(error.error->details(), QCborValue(QCborArray{1}));

    EXPECT_EQ(
        StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeEndOfStreamEnvelope()).kind,
        StandardMethodCodec::Envelope::Kind::endOfStream);

    // A call is a pair of a text name and its arguments. These fail in turn for not being an
    // array, a name that is not text, one item and three items.
    const QCborValue badCalls[] = {QCborValue(1), QCborArray{1, 2}, QCborArray{QStringLiteral("m")},
                                   QCborArray{QStringLiteral("m"), 1, 2}};
    for (const auto& bad : badCalls) {
        EXPECT_THROW(StandardMethodCodec::decodeMethodCall(StandardMessageCodec::encode(bad)),
                     FormatError);
    }
    // The leading integer picks the kind and fixes what may follow. Refused here are wrong item
    // counts, a 5 where the code or the message should be text, and a text "0" in place of the
    // integer.
    const QCborValue badEnvelopes[] = {
        QCborArray{},
        QCborArray{0},
        QCborArray{0, 1, 2},
        QCborArray{1, 5, nullptr, nullptr},
        QCborArray{1, QStringLiteral("CODE"), 5, nullptr},
        QCborArray{1, QStringLiteral("CODE")},
        QCborArray{2, 1},
        QCborArray{3, 1},
        QCborArray{QStringLiteral("0"), 1},
    };
    for (const auto& bad : badEnvelopes) {
        EXPECT_THROW(StandardMethodCodec::decodeEnvelope(StandardMessageCodec::encode(bad)),
                     FormatError)
            << bad.toDiagnosticNotation().toStdString();
    }
    // No reply at all has its own error type. End of stream is a valid envelope, as checked above,
    // but not an answer to a single call.
    EXPECT_THROW(StandardMethodCodec::decodeReply(std::nullopt), toolkit::MissingPluginError);
    EXPECT_THROW(StandardMethodCodec::decodeReply(StandardMethodCodec::encodeEndOfStreamEnvelope()),
                 FormatError);
}
