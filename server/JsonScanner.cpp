/*
 * Validates JSON by moving a pointer through the bytes without building values. skipValue
 * dispatches on the first byte to the string, container, literal and number skippers, and
 * containers recurse with a depth that stops at kMaxDepth. Strings go through skipPlainBytes,
 * which steps eight bytes at a time until a byte might end the run, takes ASCII a byte at a time,
 * and either trusts multi-byte UTF-8 (knownUtf8) or checks it with skipUtf8Sequence. readString
 * follows the same path but copies each plain run and decodes escapes into its output. Every step
 * returns false on malformed input, leaving m_pos wherever checking stopped.
 */
#include "server/JsonScanner.h"

#include <charconv>
#include <cstring>

namespace bw::server {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether any of the 8 bytes ends a run of plain string bytes: a quote, a
// backslash, a control byte, or a byte of a multi-byte UTF-8 sequence.
bool hasSpecialByte(quint64 bytes, bool multiByteIsPlain)
{
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    // hasZero is nonzero whenever some byte of v is zero, because subtracting 1 borrows into that
    // byte's high bit. A borrow can also mark a byte above a real zero, which does no harm since
    // any mark only means "stop and look byte by byte".
    const auto hasZero = [](quint64 v) { return (v - ones) & ~v & highs; };
    // (v - 0x20 in each byte) & ~v & 0x80 marks bytes below 0x20, and only
    // those when no byte has its high bit set; with multi-byte sequences
    // allowed through, high bytes are masked out of ~v.
    const quint64 low = (bytes - ones * 0x20) & ~bytes & highs;
    // Without knownUtf8, any byte with its high bit set stops the fast path so that the sequence
    // gets checked.
    if (!multiByteIsPlain && (bytes & highs))
        return true;
    // XOR with a repeated quote or backslash turns exactly the matching bytes into zeros. For
    // example, in the word ab"cdefg the quote's byte becomes zero, so the word is not skipped.
    return low || hasZero(bytes ^ (ones * '"')) || hasZero(bytes ^ (ones * '\\'));
}

void appendUtf8(QByteArray &out, unsigned codePoint)
{
    // Encodes one code point as 1 to 4 bytes; readEscape never passes more than U+10FFFF. For
    // example, U+4E2D gives E4, then 0x80|0x38 = B8, then 0x80|0x2D = AD.
    if (codePoint < 0x80) {
        out.append(char(codePoint));
    } else if (codePoint < 0x800) {
        out.append(char(0xC0 | (codePoint >> 6)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.append(char(0xE0 | (codePoint >> 12)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else {
        out.append(char(0xF0 | (codePoint >> 18)));
        out.append(char(0x80 | ((codePoint >> 12) & 0x3F)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    }
}

} // namespace

bool JsonScanner::isArrayDocument(QByteArrayView text, bool knownUtf8)
{
    JsonScanner scanner(text, knownUtf8);
    scanner.skipWhitespace();
    // Only an array at the top level is accepted, and anything after it other than whitespace
    // fails the document.
    if (scanner.peek() != '[' || !scanner.skipValue())
        return false;
    scanner.skipWhitespace();
    return scanner.atEnd();
}

void JsonScanner::skipWhitespace()
{
    // Only the four JSON whitespace bytes are skipped; a form feed, for example, is left in place
    // and then fails as a value.
    while (m_pos < m_end && (*m_pos == ' ' || *m_pos == '\n' || *m_pos == '\r' || *m_pos == '\t'))
        ++m_pos;
}

bool JsonScanner::consume(char c)
{
    skipWhitespace();
    if (m_pos < m_end && *m_pos == c) {
        ++m_pos;
        return true;
    }
    return false;
}

bool JsonScanner::skipValue(int depth)
{
    skipWhitespace();
    if (m_pos >= m_end)
        return false;
    switch (*m_pos) {
    case '"': return skipString();
    case '{': return skipContainer('{', depth);
    case '[': return skipContainer('[', depth);
    case 't': return skipLiteral("true");
    case 'f': return skipLiteral("false");
    case 'n': return skipLiteral("null");
    // Any other first byte goes to skipNumber, which refuses anything that does not begin with a
    // minus or a digit.
    default: return skipNumber();
    }
}

bool JsonScanner::skipContainer(char open, int depth)
{
    // depth counts the containers around this one, starting at 0 for the outermost, so at most
    // kMaxDepth containers can nest.
    if (depth >= kMaxDepth)
        return false;
    const char close = open == '{' ? '}' : ']';
    ++m_pos;
    // A close right after the open is the empty container. After a comma, a close fails instead:
    // in an array skipValue sends it to skipNumber, and in an object the key check wants a quote,
    // so trailing commas are refused.
    if (consume(close))
        return true;
    do {
        if (open == '{') {
            skipWhitespace();
            if (peek() != '"' || !skipString() || !consume(':'))
                return false;
        }
        if (!skipValue(depth + 1))
            return false;
    } while (consume(','));
    return consume(close);
}

bool JsonScanner::skipLiteral(QByteArrayView word)
{
    // The exact lower-case word is compared; the byte after it is not looked at here but by
    // whatever check follows.
    if (m_end - m_pos < word.size() || std::memcmp(m_pos, word.data(), size_t(word.size())) != 0)
        return false;
    m_pos += word.size();
    return true;
}

bool JsonScanner::skipNumber()
{
    const char *start = m_pos;
    if (m_pos < m_end && *m_pos == '-')
        ++m_pos;
    if (m_pos >= m_end || !isDigit(*m_pos))
        return false;
    // A leading zero stands alone, so in 012 only the 0 is taken and the 1 is left unread.
    if (*m_pos == '0') {
        ++m_pos;
    } else {
        while (m_pos < m_end && isDigit(*m_pos))
            ++m_pos;
    }
    if (m_pos < m_end && *m_pos == '.') {
        ++m_pos;
        if (m_pos >= m_end || !isDigit(*m_pos))
            return false;
        while (m_pos < m_end && isDigit(*m_pos))
            ++m_pos;
    }
    bool exponent = false;
    if (m_pos < m_end && (*m_pos == 'e' || *m_pos == 'E')) {
        exponent = true;
        ++m_pos;
        if (m_pos < m_end && (*m_pos == '+' || *m_pos == '-'))
            ++m_pos;
        if (m_pos >= m_end || !isDigit(*m_pos))
            return false;
        while (m_pos < m_end && isDigit(*m_pos))
            ++m_pos;
    }
    // Only an exponent or a very long number can leave the range of a double,
    // which the client's parser refuses.
    if (exponent || m_pos - start > 300) {
        double value = 0;
        // from_chars fails with result_out_of_range for a value such as 1e400. Requiring end ==
        // m_pos makes sure the whole token was read as one number.
        const auto [end, error] = std::from_chars(start, m_pos, value);
        if (error != std::errc() || end != m_pos)
            return false;
    }
    return true;
}

bool JsonScanner::skipUtf8Sequence()
{
    const auto byte = [this](qsizetype i) { return static_cast<unsigned char>(m_pos[i]); };
    const unsigned char lead = byte(0);
    qsizetype length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // Lead bytes 80 to C1 and F5 to FF are refused. The narrowed range for the second byte rules
    // out overlong forms, surrogates and values above U+10FFFF with one comparison.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return false;
    }
    // The length is checked before any continuation byte is read, so a sequence cut off by the end
    // of the input fails without reading past m_end.
    if (m_end - m_pos < length || byte(1) < low || byte(1) > high)
        return false;
    for (qsizetype i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return false;
    }
    m_pos += length;
    return true;
}

bool JsonScanner::readHex4(unsigned &value)
{
    if (m_end - m_pos < 4)
        return false;
    value = 0;
    // Builds the value from the most significant digit down; for example, 4e2D gives 0x4E2D. m_pos
    // has moved on even when it fails.
    for (int i = 0; i < 4; ++i) {
        const char c = *m_pos++;
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= unsigned(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

// At the backslash of an escape; appends the character to out when given.
bool JsonScanner::readEscape(QByteArray *out, bool strictUnicode)
{
    ++m_pos;
    if (m_pos >= m_end)
        return false;
    const char c = *m_pos++;
    char plain = 0;
    switch (c) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': break;
    default: return false;
    }
    if (plain) {
        if (out)
            out->append(plain);
        return true;
    }
    unsigned unit = 0;
    if (!readHex4(unit))
        return false;
    unsigned codePoint = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && m_end - m_pos >= 6 && m_pos[0] == '\\' && m_pos[1] == 'u') {
        const char *saved = m_pos;
        m_pos += 2;
        unsigned low = 0;
        // A malformed second escape fails the string whether or not it would have paired.
        if (!readHex4(low))
            return false;
        if (low >= 0xDC00 && low <= 0xDFFF)
            codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        else
            m_pos = saved; // a lone high surrogate followed by another escape
    }
    // Unpaired surrogates are refused in strict mode; otherwise they are written as U+FFFD, so the
    // output stays well-formed UTF-8.
    const bool lone = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (lone && strictUnicode)
        return false;
    if (out)
        appendUtf8(*out, lone ? 0xFFFD : codePoint);
    return true;
}

bool JsonScanner::skipPlainBytes()
{
    while (m_pos < m_end) {
        while (m_end - m_pos >= 8) {
            quint64 bytes;
            // memcpy into a word avoids an unaligned read. A word that holds any stop byte falls
            // through to the byte-by-byte checks below.
            std::memcpy(&bytes, m_pos, 8);
            if (hasSpecialByte(bytes, m_knownUtf8))
                break;
            m_pos += 8;
        }
        if (m_pos >= m_end)
            return true;
        const auto c = static_cast<unsigned char>(*m_pos);
        if (c < 0x80) {
            // A quote, backslash or control byte is not consumed. The caller decides what it
            // means, and there a raw control byte fails.
            if (c == '"' || c == '\\' || c < 0x20)
                return true;
            ++m_pos;
            continue;
        }
        if (m_knownUtf8) {
            ++m_pos;
            continue;
        }
        // A run of multi-byte characters (Chinese text: mostly three bytes
        // each) is checked in one go before looking for ASCII again.
        do {
            // Fast path for the three-byte leads E1 to EC, whose second byte needs no range check
            // beyond being a continuation byte. Other leads, including E0 and ED, go through
            // skipUtf8Sequence.
            if (*m_pos >= char(0xE1) && *m_pos <= char(0xEC) && m_end - m_pos >= 3
                && (m_pos[1] & 0xC0) == 0x80 && (m_pos[2] & 0xC0) == 0x80) {
                m_pos += 3;
            } else if (!skipUtf8Sequence()) {
                return false;
            }
        } while (m_pos < m_end && static_cast<unsigned char>(*m_pos) >= 0x80);
    }
    return true;
}

bool JsonScanner::skipString()
{
    ++m_pos; // the opening quote
    // Skipping uses the lenient escape mode, so a lone surrogate escape passes here. Reaching the
    // end without a closing quote returns false.
    while (skipPlainBytes() && m_pos < m_end) {
        if (*m_pos == '"') {
            ++m_pos;
            return true;
        }
        if (*m_pos != '\\' || !readEscape(nullptr, false))
            return false;
    }
    return false;
}

bool JsonScanner::readString(QByteArray &out, bool strictUnicode)
{
    skipWhitespace();
    if (peek() != '"')
        return false;
    ++m_pos;
    while (m_pos < m_end) {
        // Copy runs of plain bytes at once.
        const char *run = m_pos;
        // Each plain run is appended as one slice of the input and each escape by readEscape, so
        // out gets the decoded text after whatever it already held.
        if (!skipPlainBytes())
            return false;
        out.append(run, m_pos - run);
        if (m_pos >= m_end)
            return false;
        const char c = *m_pos;
        if (c == '"') {
            ++m_pos;
            return true;
        }
        if (c != '\\' || !readEscape(&out, strictUnicode))
            return false;
    }
    return false;
}

} // namespace bw::server
