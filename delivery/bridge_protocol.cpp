#include "bridge_protocol.h"

#include <array>
#include <charconv>

#include "text_encoding.h"

namespace bridge {

namespace {

// A header is a verb and a few numbers; anything longer is not one of ours.
constexpr std::size_t kMaxHeader = 256;

// The kinds as numbers on the wire, in a fixed order that does not follow the enum's.
constexpr std::array kKinds = {
    FailureKind::NoDisplay,     FailureKind::WindowNotFound, FailureKind::NotBroughtForward,
    FailureKind::MalformedKeys, FailureKind::FocusMoved,     FailureKind::KeyboardFailure,
    FailureKind::Stopped,       FailureKind::NotVerified,
};

std::uint64_t kindCode(FailureKind kind) {
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (kKinds[i] == kind) return i;
  return kKinds.size();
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
  if (message.verb != "failed" || message.numbers.size() != 2 ||
      message.numbers[0] >= kKinds.size())
    return std::nullopt;
  return Failure{kKinds[message.numbers[0]], message.payload,
                 static_cast<std::size_t>(message.numbers[1])};
}

}  // namespace bridge
