// The kit's operations as far calls: which function numbers they call, with which
// registers, and what they make of the answers. A recording driver stands in for
// each real one.
#include <gtest/gtest.h>

#include <vector>

#include "pc/drivers/driver_abi.h"
#include "sound/sound.h"
#include "tests/support/sound_card.h"

namespace {

using sound_test::CardMachine;

// The registers as a driver finds them on entry. bx is held signed, so function numbers below zero
// read as -3 or -1 and not as 0xFFFD or 0xFFFF.
struct Call {
    int16_t bx;
    uint16_t ax, cx, dx;
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << "{bx " << c.bx << " ax " << std::hex << c.ax << " cx " << c.cx << " dx " << c.dx << std::dec << "}";
}

// A driver that records its calls and answers from a table.
struct Recorder {
    std::vector<Call> calls;
    // By default only ax is cleared, which voice_open_driver takes as success; bx, cx and dx go
    // back as the caller set them.
    std::function<void(pc::Registers&)> answer = [](pc::Registers& r) { r.ax = 0; };
    void install(pc::Machine& m, uint8_t vector) {
        // The entry keeps a pointer to this recorder, so the recorder must stay at its address for
        // as long as the machine may call it.
        const pc::FarPtr entry = m.add_far_entry([this](pc::Registers& r) {
            // Recorded before answer runs, because answer overwrites ax and dx, which hold the
            // arguments until then.
            calls.push_back({static_cast<int16_t>(r.bx), r.ax, r.cx, r.dx});
            answer(r);
        });
        // A real-mode vector takes four bytes, offset and segment, in the table at address 0,
        // hence 4 * vector.
        m.memory().write_far(pc::LinearAddress{4u * vector}, entry);
    }
};

// The constructor body runs once the machine and both recorders exist, so the two vectors point at
// the recorders before a test makes its first kit call.
struct KitFixture {
    CardMachine m;
    Recorder voice, fm;
    KitFixture() {
        voice.install(m.machine, pc::kVoiceDriverVector);
        fm.install(m.machine, pc::kFmDriverVector);
    }
};

uint16_t word(pc::FarPtr p) { return pc::machine().memory().read16(p); }

TEST(KitWords, StartValuesInTheProgramsDataSegment) {
    CardMachine m;
    for (pc::FarPtr p : {sb_base_port(), sb_irq(), voice_status(), music_status()}) {
        EXPECT_EQ(p.segment, pc::kProgramDataSegment);
    }
    EXPECT_EQ(word(sb_base_port()), 0x220);
    EXPECT_EQ(word(sb_irq()), 0);
    EXPECT_EQ(word(voice_status()), 0);
    EXPECT_EQ(word(music_status()), 0);
    EXPECT_EQ(sb_base_port(), sb_base_port());
    EXPECT_NE(voice_status(), music_status());
}

TEST(KitVoice, OpenGivesPortLineBufferAndStatusWord) {
    KitFixture f;
    // The word starts at 0; the 5 written here must turn up as ax of function 2.
    pc::machine().memory().write16(sb_irq(), 5);
    EXPECT_EQ(voice_open_driver(16), 0);
    const pc::FarPtr status = voice_status();
    // The order matters here too: port, line, initialisation with the buffer argument 16, and only
    // then the status word's address, offset in ax and segment in dx.
    EXPECT_EQ(f.voice.calls, (std::vector<Call>{{1, 0x220, 0, 0}, {2, 5, 0, 0}, {3, 16, 0, 0},
                                                 {5, status.offset, 0, status.segment}}));
}

TEST(KitVoice, AFailedInitialisationIsReturnedAndNothingIsRegistered) {
    KitFixture f;
    // Only function 3 fails; 1 and 2 still answer 0, so the opening gets as far as the
    // initialisation.
    f.voice.answer = [](pc::Registers& r) { r.ax = r.bx == 3 ? 3 : 0; };
    EXPECT_EQ(voice_open_driver(16), 3);
    // Function 5 would be a fourth call, so a count of three shows that the status word was not
    // handed over.
    ASSERT_EQ(f.voice.calls.size(), 3u);
    EXPECT_EQ(f.voice.calls.back().bx, 3);
}

TEST(KitVoice, EachOperationCallsItsFunction) {
    KitFixture f;
    f.voice.answer = [](pc::Registers& r) {
        if (r.bx == 6) r.ax = 0x0042;
        if (r.bx == 14) {
            r.ax = 7;
            r.dx = 2;
        }
    };
    voice_speaker(1);
    EXPECT_EQ(voice_play_handle(5), 0x42);
    voice_pause();
    voice_resume();
    // Both error queries call function 14, the first taking ax and the second dx, so it stands
    // twice in the expected list.
    EXPECT_EQ(voice_driver_error(), 7);
    EXPECT_EQ(voice_dos_error(), 2);
    voice_close_driver();
    EXPECT_EQ(f.voice.calls, (std::vector<Call>{{4, 1, 0, 0}, {6, 5, 0, 0}, {10, 0, 0, 0}, {11, 0, 0, 0},
                                                 {14, 0, 0, 0}, {14, 0, 0, 0}, {9, 0, 0, 0}}));
    EXPECT_TRUE(f.fm.calls.empty());
}

TEST(KitFm, AttachAndDetachHandTheStatusAddressesBackAndForth) {
    KitFixture f;
    const pc::FarPtr old{0x1234, 0x5678};
    // Function 1 answers with the address registered before, in dx:ax, which fm_detach must later
    // hand back. The comparison uses 0xFFFF because bx is unsigned here; it is the -1 of the
    // recorded calls.
    f.fm.answer = [&](pc::Registers& r) {
        if (r.bx == 1) {
            r.ax = old.offset;
            r.dx = old.segment;
        } else if (r.bx == 0xFFFF) {
            r.ax = 1;  // the driver's answer to its initialisation
        }
    };
    // The result is the initialisation's answer, although function 1 is called after it and leaves
    // old.offset in ax.
    EXPECT_EQ(fm_attach(), 1);
    const pc::FarPtr status = music_status();
    EXPECT_EQ(f.fm.calls, (std::vector<Call>{{-3, 0x220, 0, 0}, {-1, 0, 0, 0}, {1, status.offset, 0, status.segment}}));
    f.fm.calls.clear();
    fm_detach();
    // Detaching calls -2 first, then function 1 with the address that fm_attach was given.
    EXPECT_EQ(f.fm.calls, (std::vector<Call>{{-2, 0, 0, 0}, {1, old.offset, 0, old.segment}}));
}

TEST(KitFm, DetachGivesNoNullAddressBack) {
    KitFixture f;
    f.fm.answer = [](pc::Registers& r) { r.ax = r.dx = 0; };  // no address registered before
    fm_attach();
    f.fm.calls.clear();
    fm_detach();
    EXPECT_EQ(f.fm.calls, (std::vector<Call>{{-2, 0, 0, 0}}));
}

TEST(KitFm, MusicOperationsPassTheirArguments) {
    KitFixture f;
    fm_reset();
    fm_set_clock(12'428);
    // The count -3 arrives in cx as 0x10000 - 3 = 0xFFFD.
    fm_set_instruments(pc::FarPtr{0x0028, 0x2000}, -3);
    fm_play(pc::FarPtr{0x0038, 0x2000});
    EXPECT_EQ(f.fm.calls, (std::vector<Call>{{8, 0, 0, 0}, {4, 12'428, 0, 0}, {2, 0x0028, 0xFFFD, 0x2000},
                                              {6, 0x0038, 0, 0x2000}}));
}

// A zero status is returned and left alone. With a nonzero low byte, that byte is returned and the
// word becomes 0x00FF: 0x0005 gives 5 and leaves 0x00FF.
TEST(KitFm, TakeStatusRearmsANonzeroLowByte) {
    CardMachine m;
    struct Case {
        uint16_t before, result, after;
    };
    for (const Case c : {Case{0x0000, 0, 0x0000}, Case{0x0005, 5, 0x00FF}, Case{0x00FF, 0xFF, 0x00FF},
                         Case{0x0080, 0x80, 0x00FF}}) {
        pc::machine().memory().write16(music_status(), c.before);
        EXPECT_EQ(fm_take_status(), c.result);
        EXPECT_EQ(word(music_status()), c.after);
    }
}

TEST(KitFm, TakeStatusRunsNoInterrupt) {
    CardMachine m;
    pc::machine().memory().write16(music_status(), 0x0001);
    // A tick due now would clear the status, if it could run.
    m.machine.scheduler().at(m.machine.now(), [&](pc::Cycles) { pc::machine().memory().write16(music_status(), 0); });
    // Had the event run before the read, the result would be 0; had it run after the write, the
    // word below would be 0.
    EXPECT_EQ(fm_take_status(), 1);
    EXPECT_EQ(word(music_status()), 0xFF);
}

TEST(Kit, WithoutDriversTheCallsFail) {
    CardMachine m(pc::SoundCardConfig{.present = false});
    EXPECT_NE(voice_open_driver(16), 0);
    EXPECT_NE(voice_play_handle(5), 0);
    EXPECT_EQ(fm_attach(), DRIVER_ABSENT);
    // Detaching after a failed attach must leave the status word at 0.
    fm_detach();
    EXPECT_EQ(word(music_status()), 0);
}

}  // namespace
