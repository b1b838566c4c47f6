// The mail merge's practice with the table MULTIPLI that the document dialog opens besides.
#pragma once

#include "tests/documents/merge/practice_fixture.h"

namespace tessaro {

class DialogPracticeTest : public PracticeTest {
 protected:
  void SetUp() override {
    PracticeTest::SetUp();
    Crea(Folder("pratica"), "MULTIPLI",
         {{"RAGIONESOCIALE", platform::ftString, 250},
          {"IDUNICO", platform::ftAutoInc},
          {"TIPO", platform::ftSmallint},
          {"INDIRIZZO", platform::ftString, 80},
          {"COMUNE", platform::ftString, 40},
          {"PROVINCIA", platform::ftString, 2},
          {"CAP", platform::ftString, 5}},
         {{"", "RAGIONESOCIALE;IDUNICO"}});
  }
};

}  // namespace tessaro
