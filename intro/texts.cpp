/*
 * Holds the intro's fixed screen texts, which intro_main and run_voice print in order. The
 * header's extern declarations give these constants external linkage; without the include they
 * would be private to this unit.
 */
#include "intro/texts.h"

// Every blank counts: the banner's lines are 50 columns wide, its three last lines
// are printed with the line print and so are each followed by an empty line.
const std::array<const char*, 9> kUsageBanner = {
    "The Vennstrom Presents: KOLBRAND TESSARI\n",
    "(C) 1993 The Vennstrom. Free to copy, not to sell.\n",
    "              Made in MIRKHOLDE VSK               \n",
    "                                                  \n",
    "This Intro needs a Sound Blaster, (or fully compatible card)\n",
    "                                           \n",
    "                                          \n",
    "Greetings to KOLBRAND, and enjoy this present from the Vennfolk...     \n",
    "To start type: KOLBRAND.EXE                \n ",
};

// Printed through "%s", so a percent sign would come out as it stands. No newline is added, so
// each string carries its own.
const std::array<const char*, 13> kCredits = {
    "\t   The Vennstrom Presents: KOLBRAND TESSARI\n",
    "\n\n\n\n",
    "\t   (C) 1993 The Vennstrom. Free to copy, not to sell.\n",
    "\t   Made in MIRKHOLDE.  \n",
    "\t   N-4417   VSK-VRN-MK \n",
    "\t   NO BBS'S support! \n",
    "\t   Intro designed by Quillon  \n",
    "\n\n\n\n\nMusic, sampled voice and final joins by Harrowgate  \n",
    "Thanks to Ostrel for the morphing software \n",
    "Greetings to all the Vennfolk: Brask, Liune, Tarvo, Mesk,\n",
    "Ysolde, Korrin, Dabb, Faelon, Urske & the rest...  \n",
    "Special greetings to NIGHTFOLD  and to Kolbrand's friends ...                    \n",
    "We'll be Back!\n",
};

// Printed when the voice driver reports no error after the music; the three lines below follow in
// either case. None ends in a newline because puts adds it.
const char* const kClosingVennstrom = "Vennstrom!";
const char* const kClosingMadeIn = "Made in MIRKHOLDE   ";
const char* const kClosingAddress = "N-4417  VSK-VRN-MK";
const char* const kClosingRights = "(C) 1993 The Vennstrom";
