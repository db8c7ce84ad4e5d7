#include "bridge_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using bridge::Decoder;
using bridge::Message;

std::vector<Message> decodeAll(Decoder& decoder) {
  std::vector<Message> out;
  while (auto message = decoder.next()) out.push_back(*message);
  return out;
}

TEST(BridgeProtocolTest, MessagesSurviveTheTripInPiecesOfAnySize) {
  const std::vector<Message> sent = {
      bridge::ready(),
      bridge::typeRequest(0x3a00007, u"åþ¢ 😀 {ENTER}\nnew line"),
      bridge::progress(16, 1000),
      bridge::working(),
      bridge::failed({FailureKind::NotVerified, "box differs at 4\nline two", 12}),
      bridge::stopRequest(),
      bridge::done(1000),
  };
  std::string stream;
  for (const Message& m : sent) stream += bridge::encode(m);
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
  EXPECT_EQ(bridge::encode(bridge::typeRequest(42, u"ä")), "type 42 2\n\xC3\xA4");
  EXPECT_EQ(bridge::encode(bridge::stopRequest()), "stop 0\n");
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
    const bridge::Message message = bridge::failed({kind, "words", 7});
    EXPECT_EQ(message.numbers, (std::vector<std::uint64_t>{code, 7}));
    const auto failure = bridge::failureOf(message);
    ASSERT_TRUE(failure) << "code " << code;
    EXPECT_EQ(failure->kind, kind);
    EXPECT_EQ(failure->message, "words");
    EXPECT_EQ(failure->keysTyped, 7u);
  }
  EXPECT_FALSE(bridge::failureOf({"failed", {99, 0}, "unknown kind"}));
  EXPECT_FALSE(bridge::failureOf(bridge::done(3)));
}

TEST(BridgeProtocolTest, ABrokenStreamStaysBroken) {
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
    decoder.feed(bridge::encode(bridge::ready()));
    EXPECT_FALSE(decoder.next()) << "a message after the break must not be believed";
  }
}

TEST(BridgeProtocolTest, AMessageWaitsForItsWholePayload) {
  Decoder decoder;
  decoder.feed("type 5 4\nab");
  EXPECT_FALSE(decoder.next());
  EXPECT_FALSE(decoder.broken());
  decoder.feed("cd");
  const auto message = decoder.next();
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, (Message{"type", {5}, "abcd"}));
}

}  // namespace
