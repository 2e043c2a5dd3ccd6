/*
 * Parses an HTTP answer from an IHttpStream through a single buffer. THttpAnswerReader keeps the
 * unread bytes in FBuffer[FStart, FEnd), and Fill refills it only when it is empty, so the head
 * and body readers share bytes without losing any. ReadHead or ReadConnectHead comes first and
 * yields a THttpAnswer whose headers then choose the body framing in ReadBody. THttpAnswer itself
 * only looks up headers, parses Content-Length and decodes a body to text. Over-long lines, too
 * many headers or interim answers, bad sizes and a stream that ends inside a line or a counted or
 * chunked body raise an Exception.
 */
#include "http/HttpAnswer.h"

#include "http/HttpStream.h"
#include "sv.Cp1252.h"
#include "sv.Exceptions.h"

#include <QStringDecoder>

#include <limits>

namespace {

// Raised wherever the stream ends while more bytes are still required.
[[noreturn]] void RaiseClosed() {
    throw Exception(QStringLiteral("Connection Closed Gracefully."));
}

// A line's bytes as text: ASCII, every byte above 127 as U+FFFD.
QString LineText(const QByteArray &bytes) {
    // The output is exactly as long as the input, one character per byte, so no multi-byte
    // sequence is ever decoded.
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        text[i] = b > 127 ? QChar(QChar::ReplacementCharacter) : QChar(b);
    }
    return text;
}

QString AsciiText(const QByteArray &bytes) {
    return LineText(bytes);
}

// Digit by digit, no sign, no prefix; -1 when not a number, -2 when it overflows.
qint64 ParseNumber(const QString &text, int base) {
    if (text.isEmpty()) {
        return -1;
    }
    qint64 value = 0;
    for (const QChar ch : text) {
        // Only ASCII 0-9 count as decimal digits, since isDigit alone also accepts other scripts'
        // digits; a-f in either case count only in base 16. For example, "1A" gives 26 in base 16
        // and -1 in base 10.
        const int digit = ch.isDigit() && ch.unicode() < 128 ? ch.unicode() - u'0'
                          : base == 16 && ch.toLower() >= u'a' && ch.toLower() <= u'f'
                              ? ch.toLower().unicode() - u'a' + 10
                              : -1;
        if (digit < 0) {
            return -1;
        }
        // The test runs before multiplying, so value * base + digit never wraps; leading zeros are
        // accepted, and "007" gives 7.
        if (value > (std::numeric_limits<qint64>::max() - digit) / base) {
            return -2;
        }
        value = value * base + digit;
    }
    return value;
}

QString TrimBlanks(const QString &text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    // Only spaces and tabs are trimmed, unlike QString::trimmed, which would also strip CR, LF and
    // other white space.
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) {
        ++start;
    }
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) {
        --end;
    }
    return text.mid(start, end - start);
}

QString MediaType(const QString &contentType) {
    // The text before the first semicolon, trimmed and lower-cased: " Text/HTML ; charset=UTF-8"
    // gives "text/html".
    return TrimBlanks(contentType.section(u';', 0, 0)).toLower();
}

QString ContentTypeParameter(const QString &contentType, const QString &name) {
    const QStringList parts = contentType.split(u';');
    // Starts at 1 to skip the media type. The first parameter with a matching name (any case)
    // wins, and one pair of enclosing double quotes is removed, so charset="UTF-8" gives UTF-8.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = TrimBlanks(parts[i]);
        const qsizetype equals = part.indexOf(u'=');
        // equals > 0 skips parts without a name, such as "=x", and parts without "=".
        if (equals > 0 && TrimBlanks(part.left(equals)).compare(name, Qt::CaseInsensitive) == 0) {
            QString value = TrimBlanks(part.mid(equals + 1));
            if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
                value = value.mid(1, value.size() - 2);
            }
            return value;
        }
    }
    return {};
}

} // namespace

QString THttpAnswer::Header(const QString &name) const {
    for (const QString &line : Headers) {
        const qsizetype colon = line.indexOf(u':');
        // Lines without a colon are skipped. An absent header and a present but empty one both
        // give an empty string.
        if (colon >= 0 && TrimBlanks(line.left(colon)).compare(name, Qt::CaseInsensitive) == 0) {
            return TrimBlanks(line.mid(colon + 1));
        }
    }
    return {};
}

qint64 THttpAnswer::ContentLength() const {
    // A missing header gives an empty string and so -1, the same as a value that is not a number;
    // only an overflow is an error.
    const qint64 length = ParseNumber(Header(QStringLiteral("Content-Length")), 10);
    if (length == -2) {
        throw Exception(QStringLiteral("Invalid Content-Length value."));
    }
    return length;
}

QString THttpAnswer::DecodeBody(const QByteArray &body) const {
    const QString contentType = Header(QStringLiteral("Content-Type"));
    // The charset is lower-cased before the comparisons below. Without one, text/xml,
    // application/xml and any +xml type fall back to us-ascii, and every other type, or no
    // Content-Type at all, falls back to iso-8859-1.
    QString charset = ContentTypeParameter(contentType, QStringLiteral("charset")).toLower();
    if (charset.isEmpty()) {
        const QString media = MediaType(contentType);
        const bool xml = media == QStringLiteral("text/xml") ||
                         media == QStringLiteral("application/xml") ||
                         media.endsWith(QStringLiteral("+xml"));
        charset = xml ? QStringLiteral("us-ascii") : QStringLiteral("iso-8859-1");
    }
    if (charset == QStringLiteral("us-ascii") || charset == QStringLiteral("ascii")) {
        return AsciiText(body);
    }
    if (charset == QStringLiteral("windows-1252") || charset == QStringLiteral("cp1252")) {
        return Cp1252::Decode(body);
    }
    // Every other name goes to QStringDecoder. A name it does not know decodes as Latin-1, each
    // byte becoming the code point of the same value, so decoding never fails.
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid()) {
        return QString::fromLatin1(body);
    }
    return decoder.decode(body);
}

THttpAnswerReader::THttpAnswerReader(IHttpStream &stream, qint64 maxRead)
    : FStream(stream), FMaxRead(qBound<qint64>(1, maxRead, kBufferSize)),
      FBuffer(static_cast<qsizetype>(FMaxRead), Qt::Uninitialized) {}

int THttpAnswerReader::StatusCodeOf(const QString &statusLine) {
    const qsizetype first = statusLine.indexOf(u' ');
    if (first < 0) {
        return -1;
    }
    const qsizetype second = statusLine.indexOf(u' ', first + 1);
    // Takes the text between the first and second space, or to the end when there is no second
    // space: "HTTP/1.1 404 Not Found" gives 404, while "HTTP/1.1" and "HTTP/1.1 abc" give -1.
    const QString number = statusLine.mid(first + 1, second < 0 ? -1 : second - first - 1);
    const qint64 code = ParseNumber(number, 10);
    // An overflow (-2) and a value above int's range also become -1.
    return code < 0 || code > std::numeric_limits<int>::max() ? -1 : static_cast<int>(code);
}

bool THttpAnswerReader::Fill() {
    // Reads only once every buffered byte has been consumed, so bytes already read past a line
    // stay for the next reader. A read of zero or less counts as the end.
    if (FStart < FEnd) {
        return true;
    }
    FStart = 0;
    FEnd = FStream.Read(FBuffer.data(), FMaxRead);
    return FEnd > 0;
}

QString THttpAnswerReader::ReadLine() {
    QByteArray line;
    for (;;) {
        if (!Fill()) {
            RaiseClosed();
        }
        const char *begin = FBuffer.constData() + FStart;
        // The search covers only the unread window. Without an LF, all of it is taken and the loop
        // fills again.
        const auto *lf = static_cast<const char *>(memchr(begin, '\n', FEnd - FStart));
        const qint64 take = lf != nullptr ? lf - begin : FEnd - FStart;
        line.append(begin, take);
        FStart += take;
        // One more byte than the limit may be the CR before the LF.
        if (line.size() > kMaxLineLength + 1) {
            throw Exception(QStringLiteral("Max line length exceeded."));
        }
        if (lf != nullptr) {
            // Steps over the LF, which is not part of the line.
            ++FStart;
            break;
        }
    }
    // One trailing CR is dropped, so both CRLF and a bare LF end a line. For example, 16384 bytes
    // plus CR passes both checks.
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    if (line.size() > kMaxLineLength) {
        throw Exception(QStringLiteral("Max line length exceeded."));
    }
    return LineText(line);
}

void THttpAnswerReader::ReadHeaderLines(QStringList &headers) {
    const qsizetype before = headers.size();
    for (int count = 0;; ++count) {
        const QString line = ReadLine();
        if (line.isEmpty()) {
            return;
        }
        // Checked after the blank-line test, so the empty line that ends the head is not counted;
        // the 257th non-empty line, continuation lines included, raises.
        if (count >= kMaxHeaderLines) {
            throw Exception(QStringLiteral("Too many header lines."));
        }
        // A line starting with a space or tab is folded into the previous header with one space.
        // The size test against before limits folding to lines read in this call, so a trailer
        // never joins a head header.
        if ((line.startsWith(u' ') || line.startsWith(u'\t')) && headers.size() > before) {
            headers.last() += u' ' + TrimBlanks(line);
        } else {
            headers.append(line);
        }
    }
}

THttpAnswer THttpAnswerReader::ReadOneHead(const QString &statusLine) {
    THttpAnswer answer;
    answer.StatusLine = statusLine;
    answer.StatusCode = StatusCodeOf(statusLine);
    ReadHeaderLines(answer.Headers);
    return answer;
}

THttpAnswer THttpAnswerReader::ReadHead() {
    for (int interim = 0;; ++interim) {
        // The check runs before each read, so up to kMaxInterimAnswers + 1 interim heads are read
        // and skipped before the error.
        if (interim > kMaxInterimAnswers) {
            throw Exception(QStringLiteral("Too many interim answers."));
        }
        THttpAnswer answer = ReadOneHead(ReadLine());
        const int code = answer.StatusCode;
        // 101 counts as final, as does any code outside 100..199, including -1 from a status line
        // that cannot be parsed.
        if (code < 100 || code > 199 || code == 101) {
            return answer;
        }
    }
}

THttpAnswer THttpAnswerReader::ReadConnectHead() {
    const QString first = ReadLine();
    // The empty line has already been consumed, and no header lines are read after it.
    if (first.isEmpty()) {
        THttpAnswer answer;
        answer.StatusLine = QStringLiteral("HTTP/1.0 200 OK");
        answer.StatusCode = 200;
        return answer;
    }
    return ReadOneHead(first);
}

void THttpAnswerReader::ReadBody(THttpAnswer &answer, const THttpBodySink &sink) {
    if (answer.StatusCode == 204) {
        return;
    }
    // Precedence: chunked first, then Content-Length, then multipart, then read to close. Any
    // Transfer-Encoding value containing "chunked" in any case selects chunked.
    if (answer.Header(QStringLiteral("Transfer-Encoding"))
            .contains(QStringLiteral("chunked"), Qt::CaseInsensitive)) {
        ReadChunked(answer, sink);
        return;
    }
    if (const qint64 length = answer.ContentLength(); length >= 0) {
        ReadCounted(length, sink);
        return;
    }
    const QString contentType = answer.Header(QStringLiteral("Content-Type"));
    const QString boundary = ContentTypeParameter(contentType, QStringLiteral("boundary"));
    if (MediaType(contentType).startsWith(QStringLiteral("multipart/")) && !boundary.isEmpty()) {
        // The closing delimiter, "--" + boundary + "--"; the sink receives the whole body up to
        // and including that line.
        ReadMultipart("--" + boundary.toLatin1() + "--", sink);
        return;
    }
    ReadToClose(sink);
}

void THttpAnswerReader::ReadChunked(THttpAnswer &answer, const THttpBodySink &sink) {
    for (;;) {
        // Chunk extensions after ';' are dropped. An empty or non-hex size (-1) and an overflowing
        // one (-2) both raise.
        const QString sizeText = TrimBlanks(ReadLine().section(u';', 0, 0));
        const qint64 size = ParseNumber(sizeText, 16);
        if (size < 0) {
            throw Exception(QStringLiteral("Invalid chunk size."));
        }
        if (size == 0) {
            break;
        }
        qint64 left = size;
        while (left > 0) {
            if (!Fill()) {
                RaiseClosed();
            }
            // Chunk data passes straight from the buffer to the sink, in pieces no larger than
            // what is buffered, and never past the chunk's end.
            const qint64 piece = qMin(left, FEnd - FStart);
            sink(FBuffer.constData() + FStart, piece);
            FStart += piece;
            left -= piece;
        }
        (void)ReadLine();
    }
    // Trailers after the zero-size chunk are read like headers, up to the blank line, and appended
    // to the answer's header lines.
    ReadHeaderLines(answer.Headers);
}

void THttpAnswerReader::ReadCounted(qint64 length, const THttpBodySink &sink) {
    // A body that ends before its length is cut short: an error, never a success.
    while (length > 0) {
        if (!Fill()) {
            RaiseClosed();
        }
        // Never takes more than the remaining length, so bytes after the body stay in the buffer.
        const qint64 piece = qMin(length, FEnd - FStart);
        sink(FBuffer.constData() + FStart, piece);
        FStart += piece;
        length -= piece;
    }
}

void THttpAnswerReader::ReadMultipart(const QByteArray &terminator, const THttpBodySink &sink) {
    QByteArray line; // the current line while it may still be the terminator
    bool candidate = true;
    for (;;) {
        if (!Fill()) {
            RaiseClosed();
        }
        const char *begin = FBuffer.constData() + FStart;
        const auto *lf = static_cast<const char *>(memchr(begin, '\n', FEnd - FStart));
        // Takes up to and including the LF, so the sink receives the body bytes exactly, line
        // endings included.
        const qint64 take = lf != nullptr ? lf - begin + 1 : FEnd - FStart;
        sink(begin, take);
        FStart += take;
        if (candidate) {
            // Gathers the line without its LF, and stops once it is longer than the terminator
            // plus a CR. With boundary "ab", the terminator "--ab--" has 6 bytes, so lines of up
            // to 7 bytes are kept.
            line.append(begin, lf != nullptr ? take - 1 : take);
            candidate = line.size() <= terminator.size() + 1;
        }
        if (lf != nullptr) {
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            // Only a whole line equal to the terminator ends the body, with or without CR;
            // anything after its LF stays in the buffer.
            if (candidate && line == terminator) {
                return;
            }
            line.clear();
            candidate = true;
        }
    }
}

void THttpAnswerReader::ReadToClose(const THttpBodySink &sink) {
    while (Fill()) {
        sink(FBuffer.constData() + FStart, FEnd - FStart);
        FStart = FEnd;
    }
    // Reaching the end is the normal end of such a body; only when the stream reports
    // EndedUncleanly is it raised as an error.
    if (FStream.EndedUncleanly()) {
        throw Exception(QStringLiteral("EOF was observed that violates the protocol"));
    }
}
