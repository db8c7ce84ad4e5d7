#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result.h"

// The messages between the program on Linux and its helper that types inside a Wine prefix. They
// travel on the helper's standard input and output, so a line never shows on a command line or in
// a file. Each message is a header line, "VERB NUMBER... LENGTH\n", and LENGTH bytes of payload
// (UTF-8 text); a stray byte breaks the stream for good instead of being guessed at.
namespace bridge {

// 2: the type request carries whether Enter follows the line.
inline constexpr std::uint64_t kProtocolVersion = 2;

// The longest payload either side accepts: a composed line of 50,000 characters in UTF-8 is at
// most 200,000 bytes, its notation a few times that.
inline constexpr std::size_t kMaxPayload = 4 << 20;

struct Message {
  std::string verb;
  std::vector<std::uint64_t> numbers;
  std::string payload;

  bool operator==(const Message&) const = default;
};

std::string encode(const Message& message);

// Reassembles messages from the bytes as they arrive, in pieces of any size.
class Decoder {
 public:
  void feed(std::string_view bytes);
  // The next whole message, if one has arrived; none once the stream is broken.
  std::optional<Message> next();
  bool broken() const { return broken_; }

 private:
  std::string buffer_;
  bool broken_ = false;
};

// Program to helper.
//   type WINDOW ENTER  payload: the line's keys in the keystroke notation; WINDOW is the X11 window
//                      id of the chat window that the program brought forward; ENTER is 1 when
//                      Enter follows the line (once it is known to have arrived), else 0.
//   stop               the send under way stops at its next batch.
// Helper to program.
//   ready VERSION          the helper has started and waits for requests.
//   typing TOTAL           the window was found and is Wine's foreground window; keys go in now.
//   progress TYPED TOTAL   between batches.
//   working                every second while a send is under way (a slow box is being checked).
//   done TYPED             every key went in (and the box holds the line, where it can be read).
//   failed KIND TYPED      payload: the message for the user; TYPED keys went in before it stopped.
//   failed KIND TYPED LENGTH  the same where the message quotes what the user typed: its first
//                          LENGTH bytes, then the words for the log.
// Counts are of the line's keys, never its Enter.

struct TypeRequest {
  std::uint64_t window = 0;
  bool thenEnter = false;
  std::string keys;  // as it came, UTF-8 unless damaged on the way

  bool operator==(const TypeRequest&) const = default;
};
struct StopRequest {
  bool operator==(const StopRequest&) const = default;
};
using Request = std::variant<TypeRequest, StopRequest>;

struct Ready {
  std::uint64_t version = 0;
  bool operator==(const Ready&) const = default;
};
struct Typing {
  std::size_t total = 0;
  bool operator==(const Typing&) const = default;
};
struct Progress {
  std::size_t typed = 0, total = 0;
  bool operator==(const Progress&) const = default;
};
struct Working {
  bool operator==(const Working&) const = default;
};
struct Done {
  std::size_t typed = 0;
  bool operator==(const Done&) const = default;
};
using Reply = std::variant<Ready, Typing, Progress, Working, Done, Failure>;

// The one place either end turns messages into what they mean, and back; none for a message
// that is not a well-formed one of its direction.
Message toMessage(const Request& request);
Message toMessage(const Reply& reply);
std::optional<Request> parseRequest(const Message& message);
std::optional<Reply> parseReply(const Message& message);

}  // namespace bridge
