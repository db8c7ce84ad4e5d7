#include "bridge_protocol.h"

#include <charconv>

#include "text_encoding.h"

namespace bridge {

namespace {

// A header is a verb and a few numbers; anything longer is not one of ours.
constexpr std::size_t kMaxHeader = 256;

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
    if (error != std::errc() || end == rest.data()) return std::nullopt;
    numbers.push_back(value);
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    if (rest.empty()) break;
    if (rest.front() != ' ') return std::nullopt;
    rest.remove_prefix(1);
  }
  // The last number is the payload's length.
  payloadLength = static_cast<std::size_t>(numbers.back());
  if (numbers.back() > kMaxPayload) return std::nullopt;
  numbers.pop_back();
  message.numbers = std::move(numbers);
  return message;
}

}  // namespace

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

std::optional<Message> Decoder::next() {
  if (broken_) return std::nullopt;
  const std::size_t lineEnd = buffer_.find('\n');
  if (lineEnd == std::string::npos) {
    if (buffer_.size() > kMaxHeader) broken_ = true;
    return std::nullopt;
  }
  std::size_t payloadLength = 0;
  std::optional<Message> message =
      lineEnd <= kMaxHeader
          ? parseHeader(std::string_view(buffer_).substr(0, lineEnd), payloadLength)
          : std::nullopt;
  if (!message) {
    broken_ = true;
    buffer_.clear();
    return std::nullopt;
  }
  if (buffer_.size() - lineEnd - 1 < payloadLength) return std::nullopt;
  message->payload = buffer_.substr(lineEnd + 1, payloadLength);
  buffer_.erase(0, lineEnd + 1 + payloadLength);
  return message;
}

Message typeRequest(std::uint64_t window, std::u16string_view keys) {
  return {"type", {window}, toUtf8(keys)};
}
Message stopRequest() { return {"stop", {}, {}}; }
Message ready() { return {"ready", {kProtocolVersion}, {}}; }
Message typing(std::size_t total) { return {"typing", {total}, {}}; }
Message progress(std::size_t typed, std::size_t total) { return {"progress", {typed, total}, {}}; }
Message working() { return {"working", {}, {}}; }
Message done(std::size_t typed) { return {"done", {typed}, {}}; }
Message failed(const Failure& failure) {
  return {"failed", {kindCode(failure.kind), failure.keysTyped}, failure.message};
}

std::optional<Failure> failureOf(const Message& message) {
  if (message.verb != "failed" || message.numbers.size() != 2) return std::nullopt;
  const std::optional<FailureKind> kind = kindOfCode(message.numbers[0]);
  if (!kind) return std::nullopt;
  return Failure{*kind, message.payload, static_cast<std::size_t>(message.numbers[1])};
}

}  // namespace bridge
