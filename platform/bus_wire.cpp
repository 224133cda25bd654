/*
 * Parses session-bus address strings, escapes values for them, builds the Hello method call and
 * reads message headers from a byte buffer. ReadBusMessage checks the fixed 16-byte header and
 * works out the message's length from the field-array and body lengths. It then walks the header
 * fields with a ByteReader, aligning each one to 8 and skipping values by type, until it has seen
 * the reply-serial field (code 5). Word byte-swaps when the order byte is 'B'.
 */
#include "platform/bus_wire.h"

#include <cstdio>
#include <cstring>

#include "base/byte_reader.h"

namespace plat {

namespace {

// Returns -1 for anything that is not a hexadecimal digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A 32-bit number in the message's own byte order.
bool Word(ByteReader& r, bool big, uint32_t& v) {
  if (!r.U32(v)) return false;
  if (big) v = __builtin_bswap32(v);
  return true;
}

// Positions count from the start of the message, where its values are aligned.
bool Align(ByteReader& r, size_t n) { return r.Skip((n - r.pos() % n) % n); }

// Skips a header field's value of the one-letter type `type`; false for a type header fields do not use.
bool SkipValue(ByteReader& r, bool big, char type) {
  uint32_t len = 0;
  uint8_t shortLen = 0;
  switch (type) {
    case 's':
    // Strings and object paths are a 4-aligned length followed by the bytes and a NUL; a signature
    // has a one-byte length. Widening to 64 bits keeps len + 1 from wrapping.
    case 'o': return Align(r, 4) && Word(r, big, len) && r.Skip(uint64_t{len} + 1);
    case 'g': return r.U8(shortLen) && r.Skip(uint64_t{shortLen} + 1);
    case 'u':
    case 'h': return Align(r, 4) && Word(r, big, len);
    default: return false;
  }
}

}  // namespace

const std::string* BusAddressEntry::Get(const std::string& key) const {
  for (const auto& [k, v] : keys)
    if (k == key) return &v;
  return nullptr;
}

std::optional<std::vector<BusAddressEntry>> ParseBusAddress(const std::string& address) {
  std::vector<BusAddressEntry> entries;
  // Entries are separated by ';' and empty ones are skipped, so "unix:path=/a;;" gives one entry.
  for (size_t i = 0; i < address.size();) {
    size_t end = address.find(';', i);
    if (end == std::string::npos) end = address.size();
    const std::string text = address.substr(i, end - i);
    i = end + 1;
    if (text.empty()) continue;
    const size_t colon = text.find(':');
    // A colon at position 0 means the kind is empty, which is refused like a missing colon.
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    BusAddressEntry entry{text.substr(0, colon), {}};
    for (size_t k = colon + 1; k < text.size();) {
      size_t comma = text.find(',', k);
      if (comma == std::string::npos) comma = text.size();
      const std::string pair = text.substr(k, comma - k);
      k = comma + 1;
      const size_t eq = pair.find('=');
      // The key must be non-empty; an empty value such as "k=" is accepted.
      if (eq == std::string::npos || eq == 0) return std::nullopt;
      std::string value;
      for (size_t c = eq + 1; c < pair.size(); ++c) {
        if (pair[c] != '%') {
          value += pair[c];
          continue;
        }
        // An escape needs two characters after '%': "a%2f" decodes to "a/", while a trailing "%2"
        // is refused.
        const int high = c + 2 < pair.size() ? HexDigit(pair[c + 1]) : -1;
        const int low = c + 2 < pair.size() ? HexDigit(pair[c + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        value += static_cast<char>(high * 16 + low);
        c += 2;
      }
      entry.keys.emplace_back(pair.substr(0, eq), value);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string EscapeBusAddressValue(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       (c != 0 && std::strchr("-_/.\\*", c) != nullptr);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      // Any other byte becomes a lower-case escape; a space (0x20) becomes "%20".
      std::snprintf(hex, sizeof hex, "%%%02x", c);
      out += hex;
    }
  }
  return out;
}

std::string BusHelloMessage() {
  std::string fields;
  auto field = [&fields](uint8_t code, char type, const std::string& value) {
    // Each header field starts on an 8-byte boundary. It holds the code, a signature length of 1,
    // the type letter and a NUL, then a little-endian length, which falls 4-aligned.
    fields.resize((fields.size() + 7) / 8 * 8, '\0');
    fields += static_cast<char>(code);
    fields += '\1';
    fields += type;
    fields += '\0';
    const uint32_t len = static_cast<uint32_t>(value.size());
    for (int shift = 0; shift < 32; shift += 8) fields += static_cast<char>((len >> shift) & 0xFF);
    fields += value;
    fields += '\0';
  };
  field(1, 'o', "/org/freedesktop/DBus");
  field(6, 's', "org.freedesktop.DBus");
  field(2, 's', "org.freedesktop.DBus");
  field(3, 's', "Hello");
  // The body length at bytes 4..7 stays 0 because Hello has no body. The serial is at byte 8 and
  // the field-array length at byte 12.
  std::string m(16, '\0');
  m[0] = 'l';  // little-endian
  m[1] = 1;    // a method call
  m[3] = 1;    // protocol version
  m[8] = 1;    // serial 1
  for (int shift = 0; shift < 32; shift += 8) m[12 + shift / 8] = static_cast<char>((fields.size() >> shift) & 0xFF);
  m += fields;
  // The message is padded to a multiple of 8, where a body would start.
  m.resize((m.size() + 7) / 8 * 8, '\0');
  return m;
}

BusMessage ReadBusMessage(const uint8_t* bytes, size_t n, size_t& size) {
  size = 0;
  if (n < 16) return BusMessage::kIncomplete;
  ByteReader head(bytes, 16);
  uint8_t order = 0, type = 0, flags = 0, version = 0;
  uint32_t body = 0, serial = 0, fields = 0;
  head.U8(order);
  head.U8(type);
  head.U8(flags);
  head.U8(version);
  const bool big = order == 'B';
  // Capping both lengths rejects huge claims and keeps the total below size_t overflow.
  if ((order != 'l' && !big) || version != 1 || !Word(head, big, body) || !Word(head, big, serial) ||
      !Word(head, big, fields) || fields > kMaxBusMessagePart || body > kMaxBusMessagePart)
    return BusMessage::kBad;
  // The body starts 8-aligned after the fields: fields = 100 and body = 20 give (16 + 100 + 7) / 8
  // * 8 = 120, plus 20, so 140.
  const size_t total = (16 + size_t{fields} + 7) / 8 * 8 + body;
  if (n < total) return BusMessage::kIncomplete;
  // The reader is limited to the header and fields, so walking the fields cannot stray into the
  // body.
  ByteReader r(bytes, 16 + size_t{fields});
  r.Seek(16);
  uint32_t replyTo = 0;
  while (r.remaining() > 0) {
    uint8_t code = 0, sigLen = 0;
    char sig[2] = {};
    // Each field must have a signature of exactly one type letter followed by its NUL.
    if (!Align(r, 8) || !r.U8(code) || !r.U8(sigLen) || sigLen != 1 || !r.Bytes(sig, 2) || sig[1] != 0)
      return BusMessage::kBad;
    // Code 5 with type 'u' is the serial this message replies to.
    const bool ok = code == 5 && sig[0] == 'u' ? Align(r, 4) && Word(r, big, replyTo) : SkipValue(r, big, sig[0]);
    if (!ok) return BusMessage::kBad;
  }
  // size is set only once the whole header has been read without error.
  size = total;
  // A method's return (2) or its error (3) for our Hello.
  return (type == 2 || type == 3) && replyTo == 1 ? BusMessage::kHelloReply : BusMessage::kOther;
}

}  // namespace plat
