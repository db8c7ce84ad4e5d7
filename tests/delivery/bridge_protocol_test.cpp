/*
 * Checks the wire format between the program and its helper. A request or reply becomes a Message
 * through toMessage, bytes through encode, and goes back through a Decoder and then parseRequest
 * or parseReply. The two reading steps refuse different things: the Decoder judges the framing and
 * stays broken after an error, while the parse functions judge whether verb, numbers and payload
 * make sense together and give nothing if they don't.
 */
#include "bridge_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using bridge::Decoder;
using bridge::Message;

// Takes messages until next() has none to give. That happens both when bytes are still missing and
// when the stream is broken, so callers ask broken() separately.
std::vector<Message> decodeAll(Decoder& decoder) {
  std::vector<Message> out;
  while (auto message = decoder.next()) out.push_back(*message);
  return out;
}

using bridge::toMessage;

TEST(BridgeProtocolTest, MessagesSurviveTheTripInPiecesOfAnySize) {
  const std::vector<Message> sent = {
      toMessage(bridge::Reply{bridge::Ready{bridge::kProtocolVersion}}),
      toMessage(bridge::TypeRequest{0x3a00007, true, "åþ¢ 😀 {ENTER}\nnew line"}),
      toMessage(bridge::Reply{bridge::Progress{16, 1000}}),
      toMessage(bridge::Reply{bridge::Working{}}),
      toMessage(bridge::Reply{Failure{FailureKind::NotVerified, "box differs at 4\nline two", 12}}),
      toMessage(bridge::StopRequest{}),
      toMessage(bridge::Reply{bridge::Done{1000}}),
  };
  std::string stream;
  for (const Message& m : sent) stream += bridge::encode(m);
  // One byte at a time cuts through headers, numbers and UTF-8 sequences; the whole stream at once
  // makes the decoder find each border itself. Two payloads contain line ends, so the stated
  // length, not a line end, must decide where a message stops.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, stream.size()}) {
    Decoder decoder;
    std::vector<Message> received;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      decoder.feed(std::string_view(stream).substr(at, piece));
      for (const Message& m : decodeAll(decoder)) received.push_back(m);
    }
    EXPECT_EQ(received, sent) << "in pieces of " << piece;
    EXPECT_FALSE(decoder.broken());
  }
}

TEST(BridgeProtocolTest, EncodingIsAHeaderLineAndThePayload) {
  // The last number of the header is the payload's length in bytes, not characters: "ä" is one
  // character and gives 2. The flag before it is written as 1 or 0.
  EXPECT_EQ(bridge::encode(toMessage(bridge::TypeRequest{42, true, "\xC3\xA4"})),
            "type 42 1 2\n\xC3\xA4");
  EXPECT_EQ(bridge::encode(toMessage(bridge::TypeRequest{42, false, "a"})), "type 42 0 1\na");
  EXPECT_EQ(bridge::encode(toMessage(bridge::StopRequest{})), "stop 0\n");
}

// Both ends read messages with these two functions: what one writes, the other reads as meant.
TEST(BridgeProtocolTest, EveryRequestAndReplyIsReadAsItWasWritten) {
  const bridge::Request requests[] = {bridge::TypeRequest{7, true, "line"},
                                      bridge::TypeRequest{0, false, ""}, bridge::StopRequest{}};
  for (const bridge::Request& request : requests)
    EXPECT_EQ(bridge::parseRequest(toMessage(request)), request);
  const bridge::Reply replies[] = {bridge::Ready{2}, bridge::Typing{30}, bridge::Progress{16, 30},
                                   bridge::Working{}, bridge::Done{30},
                                   Failure{FailureKind::Stopped, "w", 3},
                                   // A message that quotes the line, and its words for the log.
                                   Failure{.kind = FailureKind::NotVerified,
                                           .message = "it holds \"PIN 4711\"",
                                           .keysTyped = 9,
                                           .logMessage = "it differs from character 3"}};
  for (const bridge::Reply& reply : replies) EXPECT_EQ(bridge::parseReply(toMessage(reply)), reply);
}

TEST(BridgeProtocolTest, AMessageOfTheWrongShapeOrDirectionMeansNothing) {
  EXPECT_FALSE(bridge::parseRequest({"type", {7}, "no Enter flag"}));
  EXPECT_FALSE(bridge::parseRequest({"type", {7, 2}, "an Enter flag that is no flag"}));
  // Extra numbers are refused as well as missing ones, so a verb cannot gain a number without both
  // ends knowing it.
  EXPECT_FALSE(bridge::parseRequest({"stop", {1}, ""}));
  EXPECT_FALSE(bridge::parseRequest(toMessage(bridge::Reply{bridge::Done{3}})));
  EXPECT_FALSE(bridge::parseReply({"progress", {1}, ""}));
  EXPECT_FALSE(bridge::parseReply({"failed", {99, 0}, "unknown kind"}));
  // The third number claims 99 bytes for the message, but the payload has 24. It must be checked
  // against the payload before the text is split there.
  EXPECT_FALSE(bridge::parseReply({"failed", {7, 0, 99}, "shorter than its message"}));
  EXPECT_FALSE(bridge::parseReply(toMessage(bridge::StopRequest{})));
}

// Every kind, with the number it has on the wire: a helper and a program of different builds read
// each other only while these stay as they are.
TEST(BridgeProtocolTest, AFailureKeepsItsKindCountAndWords) {
  const std::pair<FailureKind, std::uint64_t> kinds[] = {
      {FailureKind::NoDisplay, 0},         {FailureKind::WindowNotFound, 1},
      {FailureKind::NotBroughtForward, 2}, {FailureKind::MalformedKeys, 3},
      {FailureKind::FocusMoved, 4},        {FailureKind::KeyboardFailure, 5},
      {FailureKind::Stopped, 6},           {FailureKind::NotVerified, 7},
  };
  for (const auto& [kind, code] : kinds) {
    const Message message = toMessage(bridge::Reply{Failure{kind, "words", 7}});
    // A failure without separate words for the log carries just two numbers, the kind and the
    // count of keys typed.
    EXPECT_EQ(message.numbers, (std::vector<std::uint64_t>{code, 7}));
    const auto reply = bridge::parseReply(message);
    ASSERT_TRUE(reply) << "code " << code;
    const Failure* failure = std::get_if<Failure>(&*reply);
    ASSERT_TRUE(failure) << "code " << code;
    EXPECT_EQ(failure->kind, kind);
    EXPECT_EQ(failure->message, "words");
    EXPECT_EQ(failure->keysTyped, 7u);
  }
}

TEST(BridgeProtocolTest, ABrokenStreamStaysBroken) {
  // A header line that does not end must be given up at some length; otherwise the decoder would
  // collect bytes and wait forever.
  const std::string cases[] = {
      "garbage without a line end that goes on and on " + std::string(300, 'x'),
      "Type 1 0\n",          // verbs are lower case
      "type\n",              // no length
      "type 1 x\n",          // not a number
      "type 1  0\n",         // two spaces
      "type 99999999999\n",  // longer than any payload we take
  };
  for (const std::string& bytes : cases) {
    Decoder decoder;
    decoder.feed(bytes);
    EXPECT_FALSE(decoder.next()) << bytes;
    EXPECT_TRUE(decoder.broken()) << bytes;
    // This message is well formed, but after an error nothing tells where the next one starts, so
    // the decoder must not try to pick up again.
    decoder.feed(bridge::encode(toMessage(bridge::Reply{bridge::Ready{1}})));
    EXPECT_FALSE(decoder.next()) << "a message after the break must not be believed";
  }
}

TEST(BridgeProtocolTest, AMessageWaitsForItsWholePayload) {
  Decoder decoder;
  decoder.feed("type 5 4\nab");
  // The header promises 4 bytes and 2 have come, which is a reason to wait and not an error.
  EXPECT_FALSE(decoder.next());
  EXPECT_FALSE(decoder.broken());
  decoder.feed("cd");
  const auto message = decoder.next();
  ASSERT_TRUE(message);
  // The length 4 is used up by the decoder and is not among the numbers. A "type" with one number
  // passes here although parseRequest would refuse it: the decoder does not know what each verb
  // needs.
  EXPECT_EQ(*message, (Message{"type", {5}, "abcd"}));
}

}  // namespace
