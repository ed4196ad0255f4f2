// A strict JSON reader (RFC 8259) that hands out one token at a time, so that a document of any
// size is read in bounded memory, and refuses what is not JSON at the line where it stops being.
#pragma once

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace procrustes::plot {

// Past these a document is refused. A string's limit holds its bytes after the escapes; a
// number's is on its characters as written.
struct JsonLimits {
  std::uint64_t documentBytes = std::uint64_t{1} << 33;  // 8 GiB
  std::size_t stringBytes = 65536;
  std::size_t numberCharacters = 64;
  std::size_t depth = 32;  // objects and arrays open at once
};

struct JsonToken {
  enum Kind {
    ObjectStart,
    ObjectEnd,
    ArrayStart,
    ArrayEnd,
    Key,
    String,
    Number,
    True,
    False,
    Null,
    End
  };
  Kind kind = End;
  // A key's or a string's bytes, escapes decoded (bytes that are not UTF-8 are kept as they came,
  // an escaped lone surrogate becomes U+FFFD); a number as written.
  std::string text;
  std::int64_t line = 0;  // where the token starts, from 1
};

// The state of a reading: where it is in the document and what may come next (after a comma, a
// key or an element is read at once).
struct JsonReader {
  enum Expect {
    RootValue,
    RootDone,
    FirstKeyOrEnd,
    MemberValue,
    CommaOrObjectEnd,
    FirstValueOrEnd,
    CommaOrArrayEnd
  };
  std::streambuf* in = nullptr;
  JsonLimits limits;
  std::int64_t line = 1;
  std::uint64_t bytes = 0;  // read so far
  Expect expect = RootValue;
  std::vector<std::pair<char, std::int64_t>> open;  // '{' or '[' and the line it is on
  std::string problem;                              // why the last call failed
};

JsonReader StartJson(std::streambuf* in, const JsonLimits& limits = {});

// The next token, after the whole document an End. False when the document is not JSON or goes
// past a limit: `problem` says why and `line` where. A failure of the stream itself propagates as
// the stream's exception.
bool NextJsonToken(JsonReader& reader, JsonToken& token);

// Reads the rest of the value that `first` opened (nothing more when it is not an object or an
// array), keeping none of it.
bool SkipJsonValue(JsonReader& reader, const JsonToken& first);

// A token for a message: "the key \"n\"", "the number 12", "'}'", "the end of the document".
std::string DescribeToken(const JsonToken& token);

}  // namespace procrustes::plot
