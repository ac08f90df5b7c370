// The console socket's messages: what goes in comes out, in whatever pieces
// the stream delivers it, and what is broken or short is refused.
#include "host/node_socket/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace host::node_socket;

// Neighbouring cells differ, so a shifted or swapped cell shows up. The second value wraps in its
// byte: at row 24, column 79 it is 24 + 237 = 261, stored as 5. The cursor sits on the last cell,
// the furthest place still allowed, and the 20h bit in the high byte of its shape hides it.
pc::Screen sample_screen() {
    pc::Screen screen;
    for (int row = 0; row < pc::Screen::kRows; ++row)
        for (int column = 0; column < pc::Screen::kColumns; ++column)
            screen.at(row, column) = {static_cast<uint8_t>(row * 7 + column),
                                      static_cast<uint8_t>(row + column * 3)};
    screen.cursor_row = 24;
    screen.cursor_column = 79;
    screen.cursor_shape = 0x2607;
    return screen;
}

TEST(SocketMessages, ScreenComesBackCellForCell) {
    pc::Screen sent = sample_screen();
    pc::Screen received;
    // Taken before decoding, because decode_screen() must change the number for a renderer to
    // notice the new content.
    uint64_t generation = received.generation;
    ASSERT_TRUE(decode_screen(encode_screen(sent), &received));
    EXPECT_EQ(received.cells(), sent.cells());
    EXPECT_EQ(received.cursor_row, 24);
    EXPECT_EQ(received.cursor_column, 79);
    EXPECT_EQ(received.cursor_shape, 0x2607);
    EXPECT_FALSE(received.cursor_visible());
    EXPECT_NE(received.generation, generation) << "a renderer must see the change";
}

TEST(SocketMessages, ScreenThatIsShortOrHasItsCursorOffTheScreenIsRefused) {
    std::string body = encode_screen(sample_screen());
    pc::Screen received;
    // The length has to match exactly: one byte too few and one too many are both refused.
    EXPECT_FALSE(decode_screen(body.substr(0, body.size() - 1), &received));
    EXPECT_FALSE(decode_screen(body + "x", &received));
    // The cursor's row and column are the fourth and third bytes from the end. 25 and 80 are the
    // first values past the last row, 24, and the last column, 79.
    for (size_t at : {body.size() - 4, body.size() - 3}) {
        std::string bad = body;
        bad[at] = static_cast<char>(at == body.size() - 4 ? 25 : 80);
        EXPECT_FALSE(decode_screen(bad, &received)) << at;
    }
}

TEST(SocketMessages, StatusAndCallEndComeBackWhole) {
    // The cases sit at the edges: the largest 16-bit node number, time left below zero, empty
    // strings, and a name with a NUL inside, which survives just if strings travel with their
    // length and are not ended by a NUL.
    for (const NodeStatus& sent :
         {NodeStatus{1, 4242, 0, 60, "JOHN Q PUBLIC", "greeting", "/sbbs"},
          NodeStatus{65535, 1, 999, -3, "", "", ""},
          NodeStatus{7, 2, 12, 48, std::string("NUL\0inside", 10), "MORE", "/opt/enigma-bbs/drop"}}) {
        std::optional<NodeStatus> received = decode_status(encode_status(sent));
        ASSERT_TRUE(received);
        EXPECT_EQ(received->node, sent.node);
        EXPECT_EQ(received->pid, sent.pid);
        EXPECT_EQ(received->minutes_online, sent.minutes_online);
        EXPECT_EQ(received->minutes_left, sent.minutes_left);
        EXPECT_EQ(received->caller, sent.caller);
        EXPECT_EQ(received->activity, sent.activity);
        EXPECT_EQ(received->bbs, sent.bbs);
    }
    std::optional<CallEnd> end = decode_call_end(encode_call_end({157, "carrier lost"}));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exit_code, 157);
    EXPECT_EQ(end->how, "carrier lost");
}

TEST(SocketMessages, TruncatedBodiesAreRefused) {
    std::string status = encode_status({1, 2, 3, 4, "JOHN", "chat", "/sbbs"});
    std::string end = encode_call_end({0, "time expired"});
    // Tries all lengths from nothing up to one byte short. No cut may pass for a shorter valid
    // message, not even one that falls exactly between two fields.
    for (size_t cut = 0; cut < status.size(); ++cut)
        EXPECT_FALSE(decode_status(status.substr(0, cut))) << cut;
    for (size_t cut = 0; cut < end.size(); ++cut) EXPECT_FALSE(decode_call_end(end.substr(0, cut))) << cut;
    EXPECT_FALSE(decode_int("abc"));
    EXPECT_EQ(decode_int(encode_int(-1)), -1);
}

TEST(SocketMessages, ReaderHandsOutWholeMessagesHoweverTheBytesArrive) {
    // The first body begins with a NUL and the last is empty, so neither a zero byte nor a missing
    // body may be taken for the end of the stream.
    std::string stream = encode(MessageType::kKeys, std::string("\x00\x44", 2)) +
                         encode(MessageType::kScreen, encode_screen(sample_screen())) +
                         encode(MessageType::kShellDone, encode_int(3)) + encode(MessageType::kRunShell, "");
    // A header is five bytes, a type and a four-byte length. Pieces of 1 and 4 cut the first
    // header, 5 delivers exactly that header without its body, and the largest piece brings all
    // four messages in one feed, so next() is called until it has no more.
    for (size_t piece : {size_t{1}, size_t{4}, size_t{5}, size_t{1000}, stream.size()}) {
        MessageReader reader;
        std::vector<Message> messages;
        for (size_t at = 0; at < stream.size(); at += piece) {
            reader.feed(stream.data() + at, std::min(piece, stream.size() - at));
            while (auto message = reader.next()) messages.push_back(*message);
        }
        ASSERT_EQ(messages.size(), 4u) << "pieces of " << piece;
        EXPECT_EQ(messages[0].type, MessageType::kKeys);
        EXPECT_EQ(messages[0].body, std::string("\x00\x44", 2));
        EXPECT_EQ(messages[1].type, MessageType::kScreen);
        EXPECT_EQ(messages[1].body, encode_screen(sample_screen()));
        EXPECT_EQ(decode_int(messages[2].body), 3);
        EXPECT_EQ(messages[3].type, MessageType::kRunShell);
        EXPECT_TRUE(messages[3].body.empty());
        EXPECT_FALSE(reader.broken());
    }
}

TEST(SocketMessages, LengthBeyondAnyMessageBreaksTheStream) {
    MessageReader reader;
    // Built by hand: a type byte, then the length with its lowest byte first. The length is one
    // more than the limit.
    std::string header = "K";
    uint32_t length = kMaxMessageBytes + 1;
    for (int shift = 0; shift < 32; shift += 8) header.push_back(static_cast<char>((length >> shift) & 0xFF));
    reader.feed(header.data(), header.size());
    // No body has been fed, so the refusal comes from the length alone. The reader does not wait
    // for, or store, a body that large.
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.broken());
    std::string good = encode(MessageType::kKeys, "ab");
    // The broken state is lasting. With a bad length there is no telling where the next message
    // begins, so even a well-formed one is not handed out.
    reader.feed(good.data(), good.size());
    EXPECT_FALSE(reader.next()) << "nothing after a broken header can be trusted";
}

}  // namespace
