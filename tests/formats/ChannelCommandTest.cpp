// Reading VXF channel commands: the class made per type, the attributes, the scaling of rates and
// positions to hundredths, and the refusals of malformed commands.
#include <gtest/gtest.h>

#include <typeinfo>

#include "formats/VxfTestSupport.h"
#include "formats/vxf/ChannelCommand.h"
#include "formats/vxf/CommandTypeTable.h"

namespace kel {
namespace {

using test::RefusalOf;
using test::Snippet;

// Tests how VxfChannelCommandFactory turns one XML element into a channel command. Read wraps the
// given text in a Snippet and passes its root element to the factory, and most tests go through
// it. The tests check the type number and dynamic class chosen for each tag, and the start and end
// levels. They also check that cells and wheel indexes are read as one-based numbers, and that
// strobe rates and wheel positions are scaled to hundredths. Refusals are checked through
// RefusalOf, which returns the reason text, and the last test shows the thrown object is a
// std::string.
std::unique_ptr<ChannelCommand> Read(const std::string& xml) {
  const Snippet snippet(xml);
  return VxfChannelCommandFactory(snippet.Root());
}

// Tags outside the table fall back to plain ChannelCommand with type 89, as "Sparkle" and the
// wrongly cased "SetWheelposition" show. Three different wheel tags share ChannelWheelCommand.
TEST(ChannelCommandTest, FactoryMakesTheClassOfTheType) {
  // Every To* attribute that any specialised class requires is added to every tag. This lets each
  // class build, and the plain classes ignore the extras.
  const std::string extra =
      R"( ToStartLevelRate="1" ToEndLevelRate="2" ToMode="Indexed" ToStartLevelPosition="1"
         ToEndLevelPosition="1" ToStartLevelSpeed="1" ToEndLevelSpeed="2" ToDirection="Forward")";
  const struct {
    const char* tag;
    std::int32_t type;
    // Compared against typeid(*command), which names the exact most-derived class, so a subclass
    // of the expected class would fail the case.
    const std::type_info& made;
  } cases[] = {
      {"SetShutterStrobe", 46, typeid(ChannelShutterStrobeCommand)},
      {"SetWheelMode", 52, typeid(ChannelWheelModeCommand)},
      {"SetWheelSpinDirection", 53, typeid(SetWheelSpinDirectionCommand)},
      {"SetWheelPosition", 54, typeid(SetWheelPosititionCommand)},
      {"SetWheelSpeed", 55, typeid(SetWheelSpeedCommand)},
      {"SetWheelShutterMode", 56, typeid(ChannelWheelCommand)},
      {"SetWheelDepthPosition", 57, typeid(ChannelWheelCommand)},
      {"SetWheelFrameSpeed", 62, typeid(ChannelWheelCommand)},
      {"SetPanMode", 63, typeid(ChannelCommand)},
      {"SetShutterOpen", 43, typeid(ChannelCommand)},
      {"Macro", 88, typeid(ChannelCommand)},
      {"SetWheelposition", 89, typeid(ChannelCommand)},  // letter case differs: not in the table
      {"Sparkle", 89, typeid(ChannelCommand)},
  };
  for (const auto& c : cases) {
    // For example, "<SetPanMode StartLevel="10" EndLevel="20" ToStartLevelRate="1" ... />".
    const auto command = Read(std::string("<") + c.tag + R"( StartLevel="10" EndLevel="20")" + extra + "/>");
    EXPECT_EQ(command->GetType(), c.type) << c.tag;
    EXPECT_EQ(typeid(*command), c.made) << c.tag;
    EXPECT_EQ(command->GetStartLevel(), 10);
    EXPECT_EQ(command->GetEndLevel(), 20);
  }
}

TEST(ChannelCommandTest, LevelsCellsAndWheels) {
  const auto plain = Read(R"(<SetLightIntensityLevel StartLevel=" 12 " EndLevel="255"/>)");
  EXPECT_EQ(plain->GetStartLevel(), 12);  // blanks around a number are allowed
  EXPECT_EQ(plain->GetEndLevel(), 255);
  // With no Cell attribute the cell reads -1, the same value that Cell="0" gives.
  EXPECT_EQ(plain->GetCell(), -1);
  EXPECT_EQ(plain->GetName(), QStringLiteral("SetLightIntensityLevel"));

  // Cell counts from 1, so "1" reads as cell 0 and "12" as cell 11.
  EXPECT_EQ(Read(R"(<SetRedLightLevel StartLevel="0" EndLevel="9" Cell="1"/>)")->GetCell(), 0);
  EXPECT_EQ(Read(R"(<SetRedLightLevel StartLevel="0" EndLevel="9" Cell="12"/>)")->GetCell(), 11);
  // A level that is no number reads as 0; levels keep their low 16 bits.
  const auto odd = Read(R"(<SetFrostLevel StartLevel="low" EndLevel="65537"/>)");
  EXPECT_EQ(odd->GetStartLevel(), 0);
  // 65537 is 0x10001; keeping the low 16 bits leaves 1.
  EXPECT_EQ(odd->GetEndLevel(), 1);

  const auto wheel =
      Read(R"(<SetWheelShutterMode StartLevel="0" EndLevel="9" WheelIndex="2" Mode="Spinning"/>)");
  // A reference dynamic_cast throws std::bad_cast when the class differs, so a wrong class fails
  // the test instead of dereferencing null.
  const auto& asWheel = dynamic_cast<const ChannelWheelCommand&>(*wheel);
  // WheelIndex="2" reads as index 1.
  EXPECT_EQ(asWheel.GetWheelIndex(), 1);
  EXPECT_EQ(asWheel.GetWheelMode(), kWheelModeSpinning);
  // A wheel tag with neither WheelIndex nor Mode still builds, with index -1 and kWheelModeNone.
  const auto noWheel = Read(R"(<SetWheelFrameMode StartLevel="0" EndLevel="9"/>)");
  EXPECT_EQ(dynamic_cast<const ChannelWheelCommand&>(*noWheel).GetWheelIndex(), -1);
  EXPECT_EQ(dynamic_cast<const ChannelWheelCommand&>(*noWheel).GetWheelMode(), kWheelModeNone);

  // The wheel-mode command takes its mode from "ToMode", not "Mode".
  const auto mode = Read(R"(<SetWheelMode StartLevel="0" EndLevel="9" Mode="Indexed" ToMode="Mixed"/>)");
  // Gives Mixed from ToMode, not Indexed from Mode.
  EXPECT_EQ(dynamic_cast<const ChannelWheelCommand&>(*mode).GetWheelMode(), kWheelModeMixed);

  const auto reverse = Read(R"(<SetWheelSpinDirection StartLevel="0" EndLevel="9" ToDirection="Reverse"/>)");
  EXPECT_FALSE(dynamic_cast<const SetWheelSpinDirectionCommand&>(*reverse).IsForward());
  const auto speed =
      Read(R"(<SetWheelSpeed StartLevel="0" EndLevel="9" ToStartLevelSpeed="-40" ToEndLevelSpeed="80"/>)");
  // Speeds keep their sign; only whole numbers are accepted, as the refusal of "1.5" below shows.
  EXPECT_EQ(dynamic_cast<const SetWheelSpeedCommand&>(*speed).GetStartSpeed(), -40);
  EXPECT_EQ(dynamic_cast<const SetWheelSpeedCommand&>(*speed).GetEndSpeed(), 80);
}

TEST(ChannelCommandTest, WheelModeTexts) {
  const struct {
    const char* text;
    std::int32_t mode;
  } cases[] = {{"Indexed", 1}, {"Spinning", 2}, {"Oscillating", 3}, {"Continuous", 4}, {"Mixed", 5},
               {"indexed", 0}, {"", 0},         {"Random", 0}};
  // Only the exact-case names map to 1 to 5; "indexed", the empty text and unknown names all give
  // 0.
  for (const auto& c : cases) EXPECT_EQ(WheelModeFromText(QString::fromLatin1(c.text)), c.mode) << c.text;
}

TEST(ChannelCommandTest, RatesInHundredths) {
  const struct {
    const char* start;
    const char* end;
    // The rates are the value times 100, truncated toward zero into 16 bits. The whole getters
    // give the integer part: "1.999" gives 199 and 1, and "-0.001" gives -0.1, so 0 and 0.
    std::uint16_t startRate, endRate, startWhole, endWhole;
  } cases[] = {
      {"0.5", "0", 50, 0, 0, 0},
      {"1.999", "0.999", 199, 99, 1, 0},  // truncated
      {"-0.001", "3", 0, 300, 0, 3},      // toward zero
      // 655.35 in single precision times 100 is 65534.99...: truncated, as the format computes it.
      {"25", "655.35", 2500, 65534, 25, 655},
  };
  for (const auto& c : cases) {
    // Only the two rate attributes vary per case; the levels stay fixed.
    const auto command =
        Read(std::string(R"(<SetShutterStrobe StartLevel="0" EndLevel="9" ToStartLevelRate=")") + c.start +
             R"(" ToEndLevelRate=")" + c.end + R"("/>)");
    const auto& strobe = dynamic_cast<const ChannelShutterStrobeCommand&>(*command);
    EXPECT_EQ(strobe.GetStartRate(), c.startRate) << c.start;
    EXPECT_EQ(strobe.GetEndRate(), c.endRate) << c.end;
    EXPECT_EQ(strobe.GetStartRateWhole(), c.startWhole) << c.start;
    EXPECT_EQ(strobe.GetEndRateWhole(), c.endWhole) << c.end;
  }
}

// Positions are scaled to hundredths and rounded half away from zero: "1.999" gives 199.9 + 0.5,
// so 200. The whole part is the hundredths truncated by 100, so 250 gives 2 and -99 gives 0. A
// position is partial when the hundredths are not a multiple of 100.
TEST(ChannelCommandTest, PositionsInHundredthsOfASlot) {
  const struct {
    const char* position;
    std::int32_t hundredths;
    std::int32_t whole;
    bool partial;
  } cases[] = {
      {"3", 300, 3, false},   {"1.999", 200, 2, false}, {"2.5", 250, 2, true},
      {"0.333", 33, 0, true}, {"0", 0, 0, false},       {"-1", -99, 0, true},  // -100 + 0.5, toward zero
  };
  for (const auto& c : cases) {
    const auto command =
        Read(std::string(
                 R"(<SetWheelPosition StartLevel="0" EndLevel="9" WheelIndex="1" ToStartLevelPosition=")") +
             c.position + R"(" ToEndLevelPosition="1"/>)");
    const auto& position = dynamic_cast<const SetWheelPosititionCommand&>(*command);
    EXPECT_EQ(position.GetStartPosition(), c.hundredths) << c.position;
    // ToEndLevelPosition="1" gives 100.
    EXPECT_EQ(position.GetEndPosition(), 100);
    EXPECT_EQ(position.GetStartPositionWhole(), c.whole) << c.position;
    EXPECT_EQ(position.HasPartialPosition(), c.partial) << c.position;
  }
}

// GetCommandClass writes its out value and returns true only for a type that has a class;
// SetIrisLevel has class 2.
TEST(ChannelCommandTest, ClassesAndContainment) {
  const auto iris = Read(R"(<SetIrisLevel StartLevel="0" EndLevel="127"/>)");
  int commandClass = -1;
  EXPECT_TRUE(iris->GetCommandClass(commandClass));
  EXPECT_EQ(commandClass, 2);
  EXPECT_TRUE(iris->IsInCommandClass(2));
  EXPECT_FALSE(iris->IsInCommandClass(8));
  // Class 8 is a valid question that is answered false, but class 9 is refused with a reason
  // naming it.
  EXPECT_NE(RefusalOf([&] { iris->IsInCommandClass(9); }).find("class 9"), std::string::npos);
  EXPECT_FALSE(Read(R"(<Pan StartLevel="0" EndLevel="1"/>)")->GetCommandClass(commandClass));
  // Still 2 from the iris call, because Pan has no class and leaves the out value alone.
  EXPECT_EQ(commandClass, 2);  // untouched
  EXPECT_TRUE(Read(R"(<Macro StartLevel="0" EndLevel="1"/>)")->IsInCommandClass(6));

  const auto inner = Read(R"(<SetIrisLevel StartLevel="10" EndLevel="127"/>)");
  // The iris command spans 0 to 127 and inner spans 10 to 127. Each contains itself, but inner
  // cannot contain a range that starts below 10.
  EXPECT_TRUE(iris->Contains(*inner));
  EXPECT_TRUE(iris->Contains(*iris));
  EXPECT_FALSE(inner->Contains(*iris));
}

// "Cell" and "WheelIndex" count from 1 and are read as the number minus one, whatever the number:
// no value is refused when read. The conversion decides what an index that names no cell or wheel
// means (VxfFixtureConverterTest, OneBasedValuesAreLeftToTheConversion).
TEST(ChannelCommandTest, OneBasedAttributesReadAsTheNumberMinusOne) {
  // The cases cover trimming (" 7 " gives 6) and texts that read as 0 and so give -1 (words, the
  // empty text, fractions). They also cover negatives ("-3" gives -4) and the 32-bit edges.
  const struct {
    const char* value;
    std::int32_t index;
  } cases[] = {
      {"1", 0},   {"12", 11}, {" 7 ", 6}, {"0", -1}, {"one", -1}, {"", -1}, {"1.5", -1},
      {"-3", -4}, {"2147483647", 2147483646},
      {"-2147483648", -2147483647 - 1},  // one less does not exist: the number stays
      {"2147483648", -1},                // not a 32-bit number: reads 0
  };
  // The same value goes into both Cell and WheelIndex to show that both follow one rule;
  // SCOPED_TRACE labels any failure with the value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string value = std::string("\"") + c.value + "\"";
    EXPECT_EQ(Read(R"(<SetRedLightLevel StartLevel="0" EndLevel="9" Cell=)" + value + "/>")->GetCell(), c.index);
    const auto wheel = Read(R"(<SetWheelShutterMode StartLevel="0" EndLevel="9" WheelIndex=)" + value + "/>");
    EXPECT_EQ(dynamic_cast<const ChannelWheelCommand&>(*wheel).GetWheelIndex(), c.index);
  }
}

// Each reason must contain the quoted attribute name, followed by "is missing" when it is absent.
// A rate of "655.36" is refused because 65536 hundredths exceeds 16 bits. "-1" is refused while
// "-0.001" above truncates to 0 and is accepted. Positions that are huge, nan or inf are refused,
// as are fractional speeds and a lowercase "forward".
TEST(ChannelCommandTest, MalformedCommandsAreRefused) {
  const struct {
    const char* xml;
    const char* reasonHas;
  } cases[] = {
      {R"(<SetLightIntensityLevel EndLevel="255"/>)", "\"StartLevel\" is missing"},
      {R"(<SetLightIntensityLevel StartLevel="0"/>)", "\"EndLevel\" is missing"},
      {R"(<Sparkle/>)", "\"StartLevel\" is missing"},
      {R"(<SetShutterStrobe StartLevel="0" EndLevel="9" ToStartLevelRate="1"/>)",
       "\"ToEndLevelRate\" is missing"},
      {R"(<SetShutterStrobe StartLevel="0" EndLevel="9" ToStartLevelRate="fast" ToEndLevelRate="1"/>)",
       "\"ToStartLevelRate\""},
      {R"(<SetShutterStrobe StartLevel="0" EndLevel="9" ToStartLevelRate="655.36" ToEndLevelRate="1"/>)",
       "\"ToStartLevelRate\""},
      {R"(<SetShutterStrobe StartLevel="0" EndLevel="9" ToStartLevelRate="-1" ToEndLevelRate="1"/>)",
       "\"ToStartLevelRate\""},
      {R"(<SetWheelPosition StartLevel="0" EndLevel="9" ToStartLevelPosition="1"/>)",
       "\"ToEndLevelPosition\" is missing"},
      {R"(<SetWheelPosition StartLevel="0" EndLevel="9" ToStartLevelPosition="1e30" ToEndLevelPosition="1"/>)",
       "\"ToStartLevelPosition\""},
      {R"(<SetWheelPosition StartLevel="0" EndLevel="9" ToStartLevelPosition="nan" ToEndLevelPosition="1"/>)",
       "\"ToStartLevelPosition\""},
      {R"(<SetWheelPosition StartLevel="0" EndLevel="9" ToStartLevelPosition="inf" ToEndLevelPosition="1"/>)",
       "\"ToStartLevelPosition\""},
      {R"(<SetWheelSpeed StartLevel="0" EndLevel="9" ToStartLevelSpeed="1"/>)",
       "\"ToEndLevelSpeed\" is missing"},
      {R"(<SetWheelSpeed StartLevel="0" EndLevel="9" ToStartLevelSpeed="1.5" ToEndLevelSpeed="1"/>)",
       "\"ToStartLevelSpeed\""},
      {R"(<SetWheelMode StartLevel="0" EndLevel="9" Mode="Indexed"/>)", "\"ToMode\" is missing"},
      {R"(<SetWheelSpinDirection StartLevel="0" EndLevel="9"/>)", "\"ToDirection\" is missing"},
      {R"(<SetWheelSpinDirection StartLevel="0" EndLevel="9" ToDirection="forward"/>)", "\"ToDirection\""},
  };
  for (const auto& c : cases) {
    const Snippet snippet(c.xml);
    // The snippet outlives the lambda that uses it, and the factory's result is dropped because
    // only the refusal text matters.
    const std::string reason = RefusalOf([&] { VxfChannelCommandFactory(snippet.Root()); });
    EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << c.xml << "\nreason: " << reason;
  }
}

// The children of Channel are a comment node and then a text node; neither is an element, so each
// must end in a refusal.
TEST(ChannelCommandTest, NodesThatAreNoElementsAreRefused) {
  const Snippet snippet(R"(<Channel><!-- a note -->text</Channel>)");
  // Walks the siblings until nextSibling returns a null node.
  for (QDomNode node = snippet.Root().firstChild(); !node.isNull(); node = node.nextSibling()) {
    RefusalOf([&] { VxfChannelCommandFactory(node); });
  }
}

// <Pan/> lacks StartLevel, so the factory throws.
TEST(ChannelCommandTest, TheErrorIsTheImportersTextException) {
  const Snippet snippet(R"(<Pan/>)");
  try {
    VxfChannelCommandFactory(snippet.Root());
    // Reached only if nothing was thrown; FAIL ends the test here.
    FAIL() << "nothing was thrown";
  } catch (const std::string& text) {
    // The thrown string holds only "ASSERT failed", so the detailed reasons that RefusalOf returns
    // are not part of the exception text.
    EXPECT_EQ(text, "ASSERT failed");
  }
}

}  // namespace
}  // namespace kel
