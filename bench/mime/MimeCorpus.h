#pragma once
// A fixed corpus of received mail for the MIME benchmarks: the same bytes on every run.
#include <QByteArray>

#include <vector>

namespace mimebench {

struct Corpus {
    std::vector<QByteArray> messages; // raw messages, CR LF line ends
    qsizetype totalBytes = 0;
    qsizetype largestIndex = 0;
};

// About 2,000 messages and 50 MB: text and HTML bodies, alternatives, mixed messages with
// nested alternatives, base64, quoted-printable and uuencoded attachments of 1 KB to 5 MB,
// folded headers, encoded words, priorities, Apicrypt replies, eleven-attachment messages.
Corpus makeCorpus(int count = 2000, quint64 seed = 0x5EED2004u);

} // namespace mimebench
