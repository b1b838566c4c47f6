// The document dialog as the program installs it in the mail merge: the registry of the
// installation for the Bralto folder, the local-socket messages for the companion's request, the
// work folders, and the practice window whose folder the merge reads marked as modified when its
// multiple data change.
#pragma once

namespace tessaro {

// Installs the dialog with ImpostaDialogoStampa.
void InstallaDialogoStampaProgramma();

}  // namespace tessaro
