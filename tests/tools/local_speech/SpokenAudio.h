#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Real speech for the recogniser's tests: espeak-ng says a sentence, sox turns it into 16 kHz
// mono signed 16-bit samples, as the program sends them.
namespace spokenaudio {

// Empty when espeak-ng or sox is missing or fails.
QByteArray speak(const QString& sentence, const QString& voice);
QByteArray silence(int milliseconds);
// Adds white noise at about -45 dB of full scale, the same every run.
QByteArray withNoise(QByteArray pcm);
// The share of `expected`'s words found among `heard`'s, each heard word counted once.
double shareOfWordsHeard(const QString& expected, const QString& heard);

} // namespace spokenaudio
