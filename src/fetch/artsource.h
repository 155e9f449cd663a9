// artsource.h: what the build makes gxsysinfo's text art from: the keys in table order, the
// art drawn by hand, and the block letters that spell every other key. Only the generator
// (artgen.cpp) reads it.
#pragma once

#include <string_view>

namespace artsource {

// Every key of the art table, in table order.
inline constexpr std::string_view keys[] = {
    "gentoo_small",
    "netbsd_small",
    "LEDE",
    "Tails",
    "mageia_small",
    "Devuan",
    "void_small",
    "RFRemix",
    "fedora_small",
    "Ubuntu_Cinnamon",
    "PostMarketOS",
    "Peppermint",
    "rhel_old",
    "OpenStage",
    "Clover",
    "Condres",
    "Trisquel",
    "OBRevenge",
    "Feren",
    "Kogaion",
    "MX",
    "Porteus",
    "ARCHlabs",
    "freebsd_small",
    "SunOS",
    "FreeMiNT",
    "arcolinux_small",
    "NetBSD",
    "dragonfly_old",
    "openmamba",
    "AOSC_OS",
    "openSUSE_Tumbleweed",
    "Hash",
    "Slackware",
    "openbsd_small",
    "OpenBSD",
    "pop_os_small",
    "Netrunner",
    "Sparky",
    "BSD",
    "Apricity",
    "Calculate",
    "Elementary",
    "Container_Linux",
    "AOSC_OS_Retro",
    "Anarchy",
    "Itc",
    "IRIX",
    "SambaBOX",
    "Parrot",
    "Arya",
    "Chakra",
    "solaris_small",
    "Frugalware",
    "Radix",
    "suse_small",
    "Scientific",
    "Pentoo",
    "Android",
    "ArcoLinux",
    "Precise_Puppy",
    "SliTaz",
    "Antergos",
    "TrueOS",
    "DarkOs",
    "arch_old",
    "Rosa",
    "DesaOS",
    "ubuntu_old",
    "artix_small",
    "Chrom",
    "linuxlite_small",
    "Deepin",
    "ubuntu_small",
    "PureOS",
    "Regolith",
    "Mandriva",
    "mx_small",
    "GalliumOS",
    "Windows",
    "BunsenLabs",
    "Redcore",
    "Mer",
    "DragonFly",
    "Oracle",
    "Redstar",
    "ArchMerge",
    "Ubuntu_MATE",
    "hyperbola_small",
    "MagpieOS",
    "Garuda",
    "Ubuntu_Budgie",
    "ArchBox",
    "alpine_small",
    "Haiku",
    "Hyperbola",
    "openSUSE_Leap",
    "Parabola",
    "KDE",
    "Star",
    "i3buntu",
    "Linux",
    "centos_small",
    "Solus",
    "Arch",
    "manjaro_small",
    "Zorin",
    "Endless",
    "Void",
    "Exherbo",
    "EuroLinux",
    "Funtoo",
    "BlankOn",
    "Artix",
    "rhel",
    "Lubuntu",
    "Pardus",
    "dragonfly_small",
    "SwagArch",
    "Refracted_Devuan",
    "debian_small",
    "Sailfish",
    "Proxmox",
    "Clear_Linux",
    "Manjaro",
    "_small",
    "bonsai",
    "Kali",
    "Drauger",
    "linuxmint_small",
    "SharkLinux",
    "Reborn",
    "Ubuntu_GNOME",
    "Venom",
    "Ataraxia",
    "windows8",
    "Alpine",
    "NixOS",
    "Alter",
    "Grombyang",
    "pureos_small",
    "OpenMandriva",
    "Huayra",
    "Minix",
    "Amazon",
    "Chapeau",
    "Source_Mage",
    "postmarketos_small",
    "DracOS",
    "Septor",
    "antiX",
    "Obarun",
    "arch_small",
    "parabola_small",
    "Nurunner",
    "Kibojoe",
    "SUSE",
    "Cleanjaro",
    "Solaris",
    "GoboLinux",
    "GNU",
    "OS_Elbrus",
    "Namib",
    "BlackArch",
    "Carbs",
    "sabotage",
    "mint",
    "Kubuntu",
    "guix_small",
    "dahlia",
    "Parsix",
    "Regata",
    "BlueLight",
    "slackware_small",
    "pop_os",
    "OpenWrt",
    "osmc",
    "Darwin",
    "Ubuntu_Studio",
    "Maui",
    "ChaletOS",
    "nixos_small",
    "Guix",
    "Sabayon",
    "Bitrig",
    "android_small",
    "Korora",
    "PacBSD",
    "gNewSense",
    "Siduction",
    "LMDE",
    "ClearOS",
    "Serene",
    "t2",
    "EndeavourOS",
    "Raspbian_small",
    "SalentOS",
    "ArchStrike",
    "SteamOS",
    "cleanjaro_small",
    "haiku_small",
    "Debian",
    "elementary_small",
    "Lunar",
    "AIX",
    "BLAG",
    "NuTyX",
    "Gentoo",
    "XFerience",
    "Nitrux",
    "mint_old",
    "Mageia",
    "Raspbian",
    "KSLinux",
    "Cucumber",
    "KaOS",
    "CRUX",
    "PCLinuxOS",
    "Neptune",
    "CentOS",
    "Bedrock",
    "Qubes",
    "Xubuntu",
    "Linux_Lite",
    "OpenIndiana",
    "openEuler",
    "GNOME",
    "SmartOS",
};

// A picture stored ready to print, in contrast to the block letters further down, which have to be
// put together row by row. Both members are views of string literals, which live as long as the
// program, so copying an entry copies no text and nothing has to be freed.
struct Drawn {
  // Spelled as in keys where the system is listed there, capitals included: "Windows", "Linux",
  // "Debian", "Arch". The finished table is searched with strcasecmp and the first match wins, so
  // two keys in it that differ only in case would leave the later one out of reach.
  std::string_view key;
  // The last line ends with '\n' too, and an empty line is a bare '\n', as in the gap of two
  // between the halves of the Windows art. The literals of one entry are joined by the compiler,
  // so a forgotten '\n' silently merges two lines. Heights differ (16 lines for Windows, 7 for
  // Arch), and lines have no padding on the right. size() counts bytes, not columns: in UTF-8 a
  // block takes three, so the first Linux line, five spaces and five blocks, is 10 columns but 20
  // bytes before its newline. A doubled backslash is one column.
  std::string_view art;  // lines ending with '\n'
};

// Art drawn by hand for the systems most often met.
inline constexpr Drawn drawn[] = {
    {"Windows",
     " ▟██████████████  ██████████████████\n"
     " ███████████████  ██████████████████\n"
     " ███████████████  ██████████████████\n"
     " ███████████████  ██████████████████\n"
     " ███████████████  ██████████████████\n"
     " ███████████████  ██████████████████\n"
     " ███████████████  ██████████████████\n"
     "\n"
     "\n"
     " ▟██████████████  ██████████████████\n"
     " ███████████████  ██████████████████\n"
     " ███████████████  ██████████████████\n"
     " ███████████████  ██████████████████\n"
     " ███████████████  ██████████████████\n"
     " ███████████████  ██████████████████\n"
     " ███████████████  ██████████████████\n"},
    {"Linux",
     "     ▄███▄\n"
     "    ██▀█▀██\n"
     "    ██▄▼▄██\n"
     "   ▟███████▙\n"
     "  ▟█▀     ▀█▙\n"
     "  ██       ██\n"
     "  ▜█▄     ▄█▛\n"
     "   ▀██▄▄▄██▀\n"
     "   ▄▄▀   ▀▄▄\n"},
    {"Debian",
     "      .-~~~~-.\n"
     "    .'  .--.  '.\n"
     "   /   /    \\   \\\n"
     "  |   |   .-'    |\n"
     "  |   |  (       |\n"
     "   \\   \\  '-.   /\n"
     "    '.  '---'  '\n"
     "      '-.____.-\n"},
    {"Ubuntu",
     "         (o)\n"
     "     .-~~~~~~~-.\n"
     "    /   .---.   \\\n"
     "  (o)  |     |   |\n"
     "    \\   '---'   /\n"
     "     '-._____.-'\n"
     "         (o)\n"},
    {"Fedora",
     "   ╭─────────╮\n"
     "   │    ╭──╮ │\n"
     "   │    │    │\n"
     "   │  ──┼──  │\n"
     "   │    │    │\n"
     "   │ ╰──╯    │\n"
     "   ╰─────────╯\n"},
    {"Arch",
     "         /\\\n"
     "        /  \\\n"
     "       /    \\\n"
     "      /  /\\  \\\n"
     "     /  /  \\  \\\n"
     "    /  /    \\  \\\n"
     "   /__/      \\__\\\n"},
};

// Block letters five rows high: '#' is a full block. Letters are 5 columns wide and set one
// column apart; a character without a glyph is a blank.
struct Letter {
  // The character to match, in its upper-case form: the table has no lower-case entries, so the
  // letters of a key such as "void_small" find their glyphs only once they are raised to capitals.
  // Digits and '_' stand for themselves.
  char c;
  // Top to bottom, exactly five characters each, with the spaces on the right written out: 'L'
  // starts with "#    ", not "#". The compiler checks neither length nor number: a short string
  // would pull the following letters to the left on that row alone, and a missing one would be an
  // empty view. A sixth would not compile. These strings are plain ASCII, so here size() does
  // equal the width in columns, before '#' is turned into a block.
  std::string_view rows[5];
};

// A word is built across, not down: its first line joins rows[0] of its letters with a blank
// column between them, the next line rows[1], and so on. "MX" starts with "#   # #   #", and n
// characters take 6n - 1 columns: 11 for "MX", 59 for the ten of "void_small". The order is A to
// Z, 0 to 9, then '_', which is not the order of the character codes, so a binary search by c
// would fail. The keys above use just letters, digits and '_'; a new one with a hyphen would show
// a gap unless a glyph is added here.
inline constexpr Letter letters[] = {
    {'A', {" ### ", "#   #", "#####", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#### ", "#   #", "#### "}},
    {'C', {" ####", "#    ", "#    ", "#    ", " ####"}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#### ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#### ", "#    ", "#    "}},
    {'G', {" ####", "#    ", "#  ##", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#####", "#   #", "#   #"}},
    {'I', {"#####", "  #  ", "  #  ", "  #  ", "#####"}},
    {'J', {"#####", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "###  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "#   #", "#   #"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#### ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#### ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", " ### ", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "# # #", "## ##", "#   #"}},
    {'X', {"#   #", " # # ", "  #  ", " # # ", "#   #"}},
    {'Y', {"#   #", " # # ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "   # ", "  #  ", " #   ", "#####"}},
    {'0', {" ### ", "#  ##", "# # #", "##  #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "  ## ", " #   ", "#####"}},
    {'3', {"#### ", "    #", " ### ", "    #", "#### "}},
    {'4', {"#   #", "#   #", "#####", "    #", "    #"}},
    {'5', {"#####", "#    ", "#### ", "    #", "#### "}},
    {'6', {" ### ", "#    ", "#### ", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", "  #  "}},
    {'8', {" ### ", "#   #", " ### ", "#   #", " ### "}},
    {'9', {" ### ", "#   #", " ####", "    #", " ### "}},
    {'_', {"     ", "     ", "     ", "     ", "#####"}},
};

}  // namespace artsource
