// The documents that read the register, the training courses and the data processors, produced
// from a practice filled by the window's own operations.
#include <QFile>

#include "app/practice/data_processors.h"
#include "app/practice/register.h"
#include "app/practice/training.h"
#include "app/shared/date_routines.h"
#include "app/shared/file_routines.h"
#include "documents/merge/ambiente_stampa.h"
#include "documents/merge/stampa_documenti.h"
#include "platform/text/text_control.h"
#include "tests/app/practice/register_fixture.h"

namespace tessaro {
namespace {

class TAmbiente : public IAmbienteStampa {
 public:
  TImpostazioniStampa Impostazioni() const override { return Settings; }
  platform::TTextControl& TX() override { return Control; }
  QWidget* MainForm() override { return nullptr; }
  std::string NomeFileDocumento(const std::string& base, const std::string& extension) override {
    return tessaro::NomeFileDocumento(base, extension);
  }
  std::string ParteNomeFile(const std::string& text) override {
    return tessaro::ParteNomeFile(text);
  }
  std::string NomeMese(int month) override {
    std::string name;
    tessaro::NomeMese(month, name);
    return name;
  }
  TImpostazioniStampa Settings;
  platform::TTextControl Control;
};

class RegisterDocumentsTest : public RegisterTest {
 protected:
  RegisterDocumentsTest() {
    Ambiente.Settings.cStampePath = Path("stampe");
    Ambiente.Settings.cTempPath = Path("temp");
    Ambiente.Settings.cSystemPath = Path("archivio");
    Ambiente.Settings.cBinPath = Path("bin");
    Ambiente.Settings.nTipoWP = 2;
    FPrevious = ImpostaAmbienteStampa(&Ambiente);
  }
  ~RegisterDocumentsTest() override { ImpostaAmbienteStampa(FPrevious); }

  static std::string Template(const std::string& name) {
    return std::string(TESSARO_BUILT_TEMPLATES_DIR) + "/" + name + ".nrv";
  }
  static std::string Contenuto(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  }

  TAmbiente Ambiente;

 private:
  IAmbienteStampa* FPrevious;
};

TEST_F(RegisterDocumentsTest, RegisterTrainingPlanAndProcessorAppointmentsProduce) {
  TPraticaForm& form = NuovaPraticaReale();
  Scrivi(form, "cxDBTextEditRAGIONESOCIALE", "Alfa S.r.l.");
  form.ArcaTableDATI->Post();
  const int32_t paghe = Soggetto(form, "Paghe Srl", true);
  Soggetto(form, "Rossi Mario");
  TNuovoTrattamento trattamento;
  trattamento.Descrizione = "Gestione del personale";
  trattamento.NaturaDati = 1;
  trattamento.Supporto = 1;
  trattamento.Cifratura = 1;
  trattamento.Finalita = {"Gestione del personale"};
  trattamento.AnalisiRischi = true;
  SalvaTrattamento(form, trattamento, false);
  std::string names, codes;
  ScriviResponsabili({{paghe, platform::EncodeDate(2025, 1, 10), "Elaborazione paghe"}},
                     ResponsabiliOfferti(form), names, codes);
  arca::TArcaTable& acts = *form.ArcaTableBANCHEDATI;
  acts.Edit();
  acts.FieldByName("RESPONSABILITRATTAMENTO")->SetAsString(names);
  acts.FieldByName("IDRESPONSABILITRATTAMENTO")->SetAsString(codes);
  acts.Post();
  AppendiCorso(form);
  form.ArcaTableFORMAZIONE->Edit();
  form.ArcaTableFORMAZIONE->FieldByName("DESCRIZIONE")->SetAsString("Privacy di base");
  form.ArcaTableFORMAZIONE->Post();
  form.SalvaTabelle(true);

  const TPraticaStampa pratica{form.cArchivioPath, form.ArcaSessionPRATICA->SessionName()};
  struct TDocumento {
    const char* Template;
    const char* Key;
    arca::TArcaTable* Table;
    const char* Expected;
  };
  for (const TDocumento& document :
       {TDocumento{"Registro delle attività di trattamento", "", form.ArcaTableDATI,
                   "Gestione del personale"},
        TDocumento{"Pianificazione degli interventi formativi previsti", "", form.ArcaTableDATI,
                   "Privacy di base"},
        TDocumento{"Conferimento di incarico al responsabile del trattamento dati",
                   "IDRESPONSABILITRATTAMENTO", form.ArcaTableBANCHEDATI, "Paghe Srl"}}) {
    const std::string path = EseguiStampaDocumenti(pratica, Template(document.Template),
                                                   document.Key, *document.Table, true, false);
    ASSERT_FALSE(path.empty()) << document.Template << ": "
                               << (Dialogs.Messages.empty() ? "" : Dialogs.Messages[0].Text);
    const std::string text = Contenuto(path);
    EXPECT_NE(text.find(document.Expected), std::string::npos) << document.Template;
    EXPECT_NE(text.find("Alfa S.r.l."), std::string::npos) << document.Template;
  }
  EXPECT_TRUE(Dialogs.Messages.empty());
}

}  // namespace
}  // namespace tessaro
