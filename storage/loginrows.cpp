/*
 * Converts saved logins to and from a JSON array of objects with string fields host, user and
 * password, using a hand-written writer and reader that size and wipe their own buffers. toJson
 * reserves its worst case once and escapes each field. fromJson runs Reader, a recursive validator
 * that checks the whole text, copies the three known keys from each top-level object and skips
 * every other value. If parsing fails, the passwords read so far are wiped and the caller's list
 * is left as it was.
 */
#include "storage/loginrows.h"

#include "storage/cryptobox.h"

namespace {

// Qt's JSON reader stops at the same depth.
constexpr int kMaxDepth = 1024;

void appendEscaped(QByteArray& out, const QString& text)
{
    static const char kHex[] = "0123456789abcdef";
    QByteArray utf8 = text.toUtf8();
    out += '"';
    for (const char c : std::as_const(utf8)) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                out += "\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 0x0f];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    CryptoBox::wipe(utf8);
}

// Encodes one code point as UTF-8. Callers pass at most 0x10FFFF, and surrogates have already
// become U+FFFD. Example: U+00E9 gives 0xC3 then 0xA9.
void appendUtf8(QByteArray& out, uint code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xc0 | (code >> 6));
        out += char(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += char(0xe0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3f));
        out += char(0x80 | (code & 0x3f));
    } else {
        out += char(0xf0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3f));
        out += char(0x80 | ((code >> 6) & 0x3f));
        out += char(0x80 | (code & 0x3f));
    }
}

// Moves only the cursor p toward end. Every value is checked for well-formedness, but only objects
// directly inside the top-level array are copied out.
class Reader
{
public:
    explicit Reader(const QByteArray& text) : p(text.constData()), end(text.constData() + text.size()) {}

    // The top level must be an array, and each element yields one row: an empty SavedLogin for a
    // non-object. A row is appended even when its object fails to parse, so its password can still
    // be wiped. Only whitespace may follow the closing bracket.
    bool rows(QList<SavedLogin>& out)
    {
        if (!take('[')) return false;
        if (!take(']')) {
            for (;;) {
                skipSpace();
                if (p < end && *p == '{') {
                    SavedLogin row;
                    const bool ok = object(&row, 1);
                    out.append(std::move(row));
                    if (!ok) return false;
                } else {
                    if (!value(1)) return false;
                    out.append(SavedLogin());
                }
                if (take(',')) continue;
                if (take(']')) break;
                return false;
            }
        }
        skipSpace();
        return p == end;
    }

private:
    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    bool take(char c)
    {
        skipSpace();
        if (p == end || *p != c) return false;
        ++p;
        return true;
    }

    // Reads exactly four hex digits, in either case, and fails when fewer than four bytes remain.
    bool hex4(uint* code)
    {
        if (end - p < 4) return false;
        uint v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p++;
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= uint(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= uint(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= uint(c - 'A' + 10);
            else
                return false;
        }
        *code = v;
        return true;
    }

    // A string at p, unescaped into bytes (UTF-8) unless bytes is null. The
    // buffer is sized once, so no half-filled copy of a password is left behind
    // by a reallocation.
    bool string(QByteArray* bytes)
    {
        if (p == end || *p != '"') return false;
        ++p;
        // First finds the closing quote, stepping over each backslash and the byte after it, so
        // the buffer can be reserved to the exact upper bound before any byte is copied.
        const char* close = p;
        while (close < end && *close != '"')
            close += *close == '\\' ? 2 : 1;
        if (close >= end) return false;
        if (bytes) bytes->reserve(close - p);
        while (p < close) {
            const char c = *p++;
            if (c != '\\') {
                if (bytes) *bytes += c;
                continue;
            }
            const char e = *p++;
            char plain = 0;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                plain = e;
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                uint code = 0;
                if (!hex4(&code)) return false;
                if (code >= 0xd800 && code < 0xdc00 && close - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                    const char* back = p;
                    p += 2;
                    uint low = 0;
                    if (hex4(&low) && low >= 0xdc00 && low < 0xe000)
                        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    else
                        p = back;
                }
                if (code >= 0xd800 && code < 0xe000) code = 0xfffd; // a lone surrogate
                if (bytes) appendUtf8(*bytes, code);
                continue;
            }
            default:
                // Qt's reader, which wrote and read the vault before, takes any
                // other escaped character as itself.
                if (bytes) appendUtf8(*bytes, static_cast<unsigned char>(e));
                continue;
            }
            if (bytes) *bytes += plain;
        }
        p = close + 1;
        return true;
    }

    // Matches word byte by byte; a mismatch or too few remaining bytes fails.
    bool literal(const char* word)
    {
        for (; *word; ++word, ++p)
            if (p == end || *p != *word) return false;
        return true;
    }

    // Scanned as Qt's reader scans a number, and accepted when Qt would
    // convert it ("2." and "1.e5" too).
    bool number()
    {
        const char* start = p;
        auto digits = [this] {
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        };
        if (p < end && *p == '-') ++p;
        if (p < end && *p == '0')
            ++p;
        else
            digits();
        if (p < end && *p == '.') {
            ++p;
            digits();
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            digits();
        }
        bool ok = false;
        QByteArray::fromRawData(start, p - start).toDouble(&ok);
        return ok;
    }

    // An object at p; with a row, its three keys are read into it.
    bool object(SavedLogin* row, int depth)
    {
        // depth is 1 for elements of the top-level array and grows by one per nested level. Past
        // kMaxDepth the parse fails, so deep nesting cannot exhaust the stack.
        if (depth > kMaxDepth) return false;
        ++p; // '{'
        if (take('}')) return true;
        for (;;) {
            skipSpace();
            QByteArray key;
            if (!string(&key) || !take(':')) return false;
            skipSpace();
            QString* field = nullptr;
            // Only a string under a known key is copied. Any other value, such as a number under
            // host, leaves that field empty and is skipped.
            if (row) {
                if (key == "host")
                    field = &row->host;
                else if (key == "user")
                    field = &row->user;
                else if (key == "password")
                    field = &row->password;
            }
            if (field) CryptoBox::wipe(*field); // a repeated key: the last one counts
            if (field && p < end && *p == '"') {
                QByteArray bytes;
                const bool ok = string(&bytes);
                if (ok) *field = QString::fromUtf8(bytes);
                // The UTF-8 bytes are wiped once converted. If the string fails to parse, the
                // field stays empty, because it was wiped above.
                CryptoBox::wipe(bytes);
                if (!ok) return false;
            } else if (!value(depth + 1)) {
                return false;
            }
            if (take(',')) continue;
            // Only ',' or '}' may follow a member. A trailing comma before '}' fails, because
            // string then finds no key.
            return take('}');
        }
    }

    bool array(int depth)
    {
        if (depth > kMaxDepth) return false;
        ++p; // '['
        if (take(']')) return true;
        for (;;) {
            if (!value(depth + 1)) return false;
            if (take(',')) continue;
            return take(']');
        }
    }

    // Dispatches on the first byte; anything other than a string, object, array or literal is
    // tried as a number.
    bool value(int depth)
    {
        skipSpace();
        if (p == end) return false;
        switch (*p) {
        case '"':
            return string(nullptr);
        case '{':
            return object(nullptr, depth);
        case '[':
            return array(depth);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    const char* p;
    const char* end;
};

} // namespace

namespace LoginRows {

QByteArray toJson(const QList<SavedLogin>& logins)
{
    // Sized once for the worst case (every character a six-byte escape), so
    // that no reallocation leaves an unwiped copy behind.
    qsizetype bound = 2;
    // Example: one login of 10, 5 and 8 characters reserves 2 + 40 + 6 * 23 = 180 bytes. The 40
    // covers the three keys, six quotes, both braces and a comma.
    for (const SavedLogin& login : logins)
        bound += 40 + 6 * (login.host.size() + login.user.size() + login.password.size());
    QByteArray out;
    out.reserve(bound);
    out += '[';
    for (qsizetype i = 0; i < logins.size(); ++i) {
        const SavedLogin& login = logins.at(i);
        if (i > 0) out += ',';
        out += "{\"host\":";
        appendEscaped(out, login.host);
        out += ",\"user\":";
        appendEscaped(out, login.user);
        out += ",\"password\":";
        appendEscaped(out, login.password);
        out += '}';
    }
    out += ']';
    return out;
}

// Parses into a local list and moves it into logins only on success, so after a failure the
// caller's list is unchanged. On failure only the passwords are wiped.
bool fromJson(const QByteArray& json, QList<SavedLogin>& logins)
{
    QList<SavedLogin> rows;
    rows.reserve(json.count('{'));
    Reader reader(json);
    const bool ok = reader.rows(rows);
    if (!ok) {
        for (SavedLogin& row : rows)
            CryptoBox::wipe(row.password);
        return false;
    }
    logins = std::move(rows);
    return true;
}

} // namespace LoginRows
