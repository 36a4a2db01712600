#include "platform/hardware/dac.h"

#include <gtest/gtest.h>

#include "platform/machine/machine.h"

namespace platform {
namespace {

TEST(DacPorts, WriteIndexThenTriplesAdvanceTheIndex) {
    Machine pc(HeadlessOptions{});
    MachineScope scope(pc);
    ports::Out(0x3C8, 10);
    for (uint8_t v : {1, 2, 3, 4, 5, 6}) ports::Out(0x3C9, v);
    EXPECT_EQ(pc.dac.Get(10), (Rgb{1, 2, 3}));
    EXPECT_EQ(pc.dac.Get(11), (Rgb{4, 5, 6}));
}

TEST(DacPorts, ReadIndexGivesComponentsAndWrapsAt255) {
    Machine pc(HeadlessOptions{});
    MachineScope scope(pc);
    pc.dac.Set(255, {63, 0, 1});
    pc.dac.Set(0, {7, 8, 9});
    ports::Out(0x3C7, 255);
    uint8_t got[6];
    for (auto& c : got) c = ports::In(0x3C9);
    EXPECT_EQ(got[0], 63);
    EXPECT_EQ(got[2], 1);
    EXPECT_EQ(got[3], 7);
    EXPECT_EQ(got[5], 9);
    EXPECT_EQ(ports::In(0x3C7), 3);  // reading
    ports::Out(0x3C8, 0);
    EXPECT_EQ(ports::In(0x3C7), 0);
}

TEST(DacPorts, ComponentsKeepSixBitsAndANewIndexRestartsTheTriple) {
    Machine pc(HeadlessOptions{});
    MachineScope scope(pc);
    ports::Out(0x3C8, 1);
    ports::Out(0x3C9, 0xFF);
    ports::Out(0x3C8, 2);  // an unfinished triple is dropped
    for (uint8_t v : {0x40, 0x41, 0x7F}) ports::Out(0x3C9, v);
    EXPECT_EQ(pc.dac.Get(1), EgaDefaultPalette()[1]);
    EXPECT_EQ(pc.dac.Get(2), (Rgb{0, 1, 63}));
}

TEST(DefaultPalettes, EgaAndVgaEntriesAsTheBiosLoadsThem) {
    const auto& ega = EgaDefaultPalette();
    EXPECT_EQ(ega[0x14], (Rgb{42, 21, 0}));  // brown
    EXPECT_EQ(ega[0x38], (Rgb{21, 21, 21}));
    EXPECT_EQ(ega[0x3F], (Rgb{63, 63, 63}));
    const auto& vga = VgaDefaultPalette();
    EXPECT_EQ(vga[6], (Rgb{42, 21, 0}));
    EXPECT_EQ(vga[31], (Rgb{63, 63, 63}));
    EXPECT_EQ(vga[32], (Rgb{0, 0, 63}));
    EXPECT_EQ(vga[40], (Rgb{63, 0, 0}));
    EXPECT_EQ(vga[248], (Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace platform
