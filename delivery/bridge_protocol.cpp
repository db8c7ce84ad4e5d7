/*
 * Turns requests and replies into framed bytes and back. A frame is a header line, holding a verb
 * and numbers of which the last is the payload's length in bytes, followed by the raw payload.
 * Sending goes through toMessage and encode; receiving goes through Decoder::feed and next, then
 * parseRequest or parseReply, which check the verb and its numbers. The Decoder keeps an
 * incomplete frame between calls, but after a malformed header it stays broken, because the start
 * of the next frame can no longer be known.
 */
#include "bridge_protocol.h"

#include <charconv>

namespace bridge {

namespace {

// A header is a verb and a few numbers; anything longer is not one of ours.
constexpr std::size_t kMaxHeader = 256;

// All 64 bits set, which none of the codes 0 to 7 equals.
constexpr std::uint64_t kNoKind = ~std::uint64_t{0};

// The kinds as numbers on the wire, fixed once given: a helper and a program of different builds
// must read each other. A switch with no default, so that the compiler (-Wswitch) names a kind
// that was added to FailureKind and not here.
std::uint64_t kindCode(FailureKind kind) {
  switch (kind) {
    case FailureKind::NoDisplay:
      return 0;
    case FailureKind::WindowNotFound:
      return 1;
    case FailureKind::NotBroughtForward:
      return 2;
    case FailureKind::MalformedKeys:
      return 3;
    case FailureKind::FocusMoved:
      return 4;
    case FailureKind::KeyboardFailure:
      return 5;
    case FailureKind::Stopped:
      return 6;
    case FailureKind::NotVerified:
      return 7;
  }
  return kNoKind;
}

// The kind a code stands for, found as the one kindCode gives it, so that the switch above is the
// only table. FailureKind's values are the few first numbers.
std::optional<FailureKind> kindOfCode(std::uint64_t code) {
  for (int value = 0; value < 256; ++value) {
    const auto kind = static_cast<FailureKind>(value);
    if (kindCode(kind) == code) return kind;
  }
  return std::nullopt;
}

bool isVerbCharacter(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

// Splits a header given without its line break: "progress 3 10 0" gives the verb "progress", the
// numbers 3 and 10, and a payload length of 0. At least one number is required, as even an empty
// payload states its length.
std::optional<Message> parseHeader(std::string_view header, std::size_t& payloadLength) {
  std::vector<std::uint64_t> numbers;
  const std::size_t verbEnd = header.find(' ');
  if (verbEnd == 0 || verbEnd == std::string_view::npos) return std::nullopt;
  Message message;
  message.verb = std::string(header.substr(0, verbEnd));
  for (char c : message.verb)
    if (!isVerbCharacter(c)) return std::nullopt;
  std::string_view rest = header.substr(verbEnd + 1);
  while (true) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // from_chars takes no leading blank or sign for an unsigned value and reports an overflow as
    // an error. A doubled or trailing space therefore refuses the header too.
    if (error != std::errc() || end == rest.data()) return std::nullopt;
    numbers.push_back(value);
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    if (rest.empty()) break;
    if (rest.front() != ' ') return std::nullopt;
    rest.remove_prefix(1);
  }
  // The last number is the payload's length.
  payloadLength = static_cast<std::size_t>(numbers.back());
  // Compares the full 64-bit number, as the cast above could have cut it where size_t is smaller.
  if (numbers.back() > kMaxPayload) return std::nullopt;
  numbers.pop_back();
  message.numbers = std::move(numbers);
  return message;
}

}  // namespace

// The verb "type" with the numbers 5 and 1 and the payload "ab" becomes "type 5 1 2", a line break
// and "ab". Because the length is stated, the payload may hold line breaks itself. The verb must
// be of lower-case letters and hyphens, or parseHeader refuses it.
std::string encode(const Message& message) {
  std::string out = message.verb;
  for (std::uint64_t n : message.numbers) out += ' ' + std::to_string(n);
  out += ' ' + std::to_string(message.payload.size()) + '\n';
  out += message.payload;
  return out;
}

void Decoder::feed(std::string_view bytes) {
  if (!broken_) buffer_.append(bytes);
}

// Takes at most one message out of the buffer. One feed can complete several, so a caller has to
// repeat this until it returns nothing.
std::optional<Message> Decoder::next() {
  if (broken_) return std::nullopt;
  const std::size_t lineEnd = buffer_.find('\n');
  if (lineEnd == std::string::npos) {
    // Without this limit, a peer that never sends a line break would make the buffer grow without
    // end.
    if (buffer_.size() > kMaxHeader) broken_ = true;
    return std::nullopt;
  }
  std::size_t payloadLength = 0;
  // The length is tested here as well, since an overlong header can arrive together with its line
  // break and so miss the test above.
  std::optional<Message> message =
      lineEnd <= kMaxHeader
          ? parseHeader(std::string_view(buffer_).substr(0, lineEnd), payloadLength)
          : std::nullopt;
  if (!message) {
    broken_ = true;
    buffer_.clear();
    return std::nullopt;
  }
  // The header stays in the buffer and is parsed again on the next call. The subtraction cannot
  // wrap around, as the line break itself lies within the buffer.
  if (buffer_.size() - lineEnd - 1 < payloadLength) return std::nullopt;
  message->payload = buffer_.substr(lineEnd + 1, payloadLength);
  buffer_.erase(0, lineEnd + 1 + payloadLength);
  return message;
}

namespace {

// Joins several lambdas into one callable, from which std::visit picks by the alternative's type.
// An alternative that no lambda accepts does not compile.
template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

// The count must match exactly, so parseRequest and parseReply can index the numbers without
// further checks.
bool has(const Message& message, std::string_view verb, std::size_t numbers) {
  return message.verb == verb && message.numbers.size() == numbers;
}

std::size_t count(std::uint64_t n) { return static_cast<std::size_t>(n); }

}  // namespace

Message toMessage(const Request& request) {
  return std::visit(
      Overloaded{[](const TypeRequest& type) {
                   return Message{"type", {type.window, type.thenEnter ? 1u : 0u}, type.keys};
                 },
                 [](const StopRequest&) {
                   return Message{"stop", {}, {}};
                 }},
      request);
}

namespace {

// A message that quotes what the user typed travels with its words for the log behind it.
Message failedMessage(const Failure& failure) {
  // Two numbers mean that the whole payload is the message; a third says where the message ends
  // and the log's words begin. With "abc" and "xy" the payload is "abcxy" and the third number 3,
  // at which parseReply splits it again.
  if (failure.logMessage.empty())
    return {"failed", {kindCode(failure.kind), failure.keysTyped}, failure.message};
  return {"failed",
          {kindCode(failure.kind), failure.keysTyped, failure.message.size()},
          failure.message + failure.logMessage};
}

}  // namespace

// The order of the numbers here is the one parseReply reads them in, so the two must change
// together: progress is the typed count, then the total.
Message toMessage(const Reply& reply) {
  return std::visit(Overloaded{[](const Ready& ready) {
                                 return Message{"ready", {ready.version}, {}};
                               },
                               [](const Typing& typing) {
                                 return Message{"typing", {typing.total}, {}};
                               },
                               [](const Progress& progress) {
                                 return Message{"progress", {progress.typed, progress.total}, {}};
                               },
                               [](const Working&) {
                                 return Message{"working", {}, {}};
                               },
                               [](const Done& done) {
                                 return Message{"done", {done.typed}, {}};
                               },
                               [](const Failure& failure) { return failedMessage(failure); }},
                    reply);
}

std::optional<Request> parseRequest(const Message& message) {
  // The second number is the Enter flag; a value other than 0 or 1 refuses the request instead of
  // counting as true.
  if (has(message, "type", 2) && message.numbers[1] <= 1)
    return TypeRequest{message.numbers[0], message.numbers[1] == 1, message.payload};
  if (has(message, "stop", 0)) return StopRequest{};
  return std::nullopt;
}

std::optional<Reply> parseReply(const Message& message) {
  const auto& n = message.numbers;
  if (has(message, "ready", 1)) return Ready{n[0]};
  if (has(message, "typing", 1)) return Typing{count(n[0])};
  if (has(message, "progress", 2)) return Progress{count(n[0]), count(n[1])};
  if (has(message, "working", 0)) return Working{};
  if (has(message, "done", 1)) return Done{count(n[0])};
  if (has(message, "failed", 2))
    if (const std::optional<FailureKind> kind = kindOfCode(n[0]))
      return Failure{*kind, message.payload, count(n[1])};
  // The bound keeps substr from throwing on a split point past the payload. One equal to its size
  // is allowed and leaves the log's words empty.
  if (has(message, "failed", 3) && n[2] <= message.payload.size())
    if (const std::optional<FailureKind> kind = kindOfCode(n[0]))
      return Failure{.kind = *kind,
                     .message = message.payload.substr(0, count(n[2])),
                     .keysTyped = count(n[1]),
                     .logMessage = message.payload.substr(count(n[2]))};
  return std::nullopt;
}

}  // namespace bridge
