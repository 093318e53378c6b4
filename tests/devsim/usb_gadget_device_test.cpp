// The gadget device finds its configfs gadget by the node's device number,
// which is all it needs to go away (unbind) and come back (bind).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"
#include "tools/devsim/usb_gadget_device.h"

namespace corvane {
namespace {

using testing::TempFolder;

// A configfs attribute under `root`: its folders, and the text it reads as.
void Attribute(const TempFolder& root, const std::string& name, const std::string& text) {
  const std::filesystem::path path = std::filesystem::path(root.Path()) / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(GadgetFolderOfNode, TheGadgetWhoseHidFunctionNamesTheNodesNumber) {
  TempFolder configfs;
  // /dev/null is character device 1:3 on every Linux system.
  Attribute(configfs, "other/functions/hid.0/dev", "236:1\n");
  Attribute(configfs, "other/functions/acm.0/dev", "1:3\n");  // not a HID function
  Attribute(configfs, "target/functions/hid.usb0/dev", "1:3\n");
  EXPECT_EQ(devsim::GadgetFolderOfNode(configfs.Path(), "/dev/null"), configfs.Path() + "/target");
}

TEST(GadgetFolderOfNode, NoneForANodeNoGadgetNamesOrForWhatIsNoCharacterDevice) {
  TempFolder configfs;
  Attribute(configfs, "g1/functions/hid.0/dev", "236:1\n");
  EXPECT_EQ(devsim::GadgetFolderOfNode(configfs.Path(), "/dev/null"), "");
  EXPECT_EQ(devsim::GadgetFolderOfNode(configfs.Path(), configfs.Path()), "");
  EXPECT_EQ(devsim::GadgetFolderOfNode(configfs.Path() + "/missing", "/dev/null"), "");
}

}  // namespace
}  // namespace corvane
