/*
 * Makes speech for tests and scores the text recognised from it. Speech, silence and noise share
 * one layout, 16-bit mono samples at 16 kHz, so pieces can be joined with + and given noise in one
 * pass. Speech is made by two outside programs that hand over through files in a temporary
 * directory.
 */
#include "tests/tools/local_speech/SpokenAudio.h"

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <random>

namespace spokenaudio {

namespace {

bool runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // A program that cannot start or runs past 60 seconds fails the first test. The exit code
    // means something only after a normal exit, so that is checked before it.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QStringList lowerWords(const QString& text) {
    return text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

QByteArray speak(const QString& sentence, const QString& voice) {
    // Deleted with its files on return, so the samples are read into memory first.
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("spoken.wav"));
    const QString raw = dir.filePath(QStringLiteral("spoken.raw"));
    if (!runTool(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), voice, QStringLiteral("-s"), QStringLiteral("160"),
                  QStringLiteral("-w"), wav, sentence}) ||
        !runTool(QStringLiteral("sox"),
                 {wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                  QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                  QStringLiteral("-e"), QStringLiteral("signed-integer"), QStringLiteral("-t"),
                  QStringLiteral("raw"), raw})) {
        return {};
    }
    QFile file(raw);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray silence(int milliseconds) {
    // 16 samples a millisecond, 2 bytes each: 300 ms is 9600 bytes. Widening first keeps the
    // product out of int.
    return QByteArray(qsizetype(milliseconds) * 16 * 2, '\0');
}

QByteArray withNoise(QByteArray pcm) {
    // The fixed seed makes the noise repeat.
    std::mt19937 random(19);
    std::normal_distribution<float> noise(0.0f, 180.0f);
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        qint16 sample = 0;
        std::memcpy(&sample, pcm.constData() + i, 2);
        // Clamped because converting an out-of-range float to qint16 is undefined: 32700 plus 180
        // becomes 32767.
        const float noisy = std::clamp(float(sample) + noise(random), -32768.0f, 32767.0f);
        sample = static_cast<qint16>(noisy);
        std::memcpy(pcm.data() + i, &sample, 2);
    }
    return pcm;
}

double shareOfWordsHeard(const QString& expected, const QString& heard) {
    const QStringList wanted = lowerWords(expected);
    QStringList left = lowerWords(heard);
    int found = 0;
    for (const QString& word : wanted) {
        // Removing the match stops one heard "to" from counting for both in the sentence.
        if (left.removeOne(word)) {
            ++found;
        }
    }
    return wanted.isEmpty() ? 0.0 : double(found) / double(wanted.size());
}

} // namespace spokenaudio
