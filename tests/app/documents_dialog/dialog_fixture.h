// The mail merge's practice (made by CreaDatabasePratica, MULTIPLI included), on which the
// document dialog works.
#pragma once

#include "tests/documents/merge/practice_fixture.h"

namespace tessaro {

using DialogPracticeTest = PracticeTest;

}  // namespace tessaro
