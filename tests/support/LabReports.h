#pragma once
// Laboratory result files as laboratories write them, made from a seed, with the model of
// whose each line is. Header only, plain C++ and Qt.
//
//   LabFileShape shape;
//   shape.results = 4;
//   const LabFile file = makeLabFile(seed, shape);
//   file.lines             the file's lines ("\r\n" between them: file.text())
//   file.owner[k]          the patient whose report holds line k, -1 for a line of nobody
//   file.results[r]        each result: its patient, its first line (its header's) and end
//   file.patients[p]       each patient as the headers name them, with their birth date
//
// A file is one laboratory's (one patient code form, one laboratory line, one or two
// recipients): patients with names beyond ASCII or coded names ("P000000" / "X0"), birth
// dates in every form laboratories write ("30/12/1948", "30121948", "1948-12-30",
// "30-12-1948", "30.12.1948", "30/12/48") or blank (their patient codes and addresses tell
// them apart). A patient met again in the file has their birth date written in another form.
// Each report has pages with the letterhead repeated, sections of values in fixed columns
// with units and reference ranges ("≥ 5 µg/l", "± 5 %"), and some of: a collection block,
// the prescriber's address, earlier results by date, an antibiogram, a free-text report
// ending with a date alone, a signature block, a laboratory block. Results are separated as
// laboratories separate them, closed by "*FIN" in its forms or not at all; a print footer
// may follow the last.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <random>

namespace zelto::testing {

// A patient as the headers name them.
struct LabPatient {
    QString code;    // line 0
    QString nom;     // line 1
    QString prenom;  // line 2
    QString address; // line 3
    QDate birth;     // null when the laboratory gives none (line 6 blank)
};

// One result of a file.
struct LabResult {
    int patient = 0; // in LabFile::patients
    int first = 0;   // its header's first line
    int end = 0;     // one past its last line: its "*FIN", or its body's last line without one
};

// What laboratories put between two results (Count: how many there are).
enum class LabGap { Nothing, BlankLine, BlankLines, FormFeed, Dashes, EqualSigns, PrintFooter, Count };

struct LabFileShape {
    int results = 1;           // results in the file
    int patients = 0;          // distinct patients among them; 0: one each
    std::optional<LabGap> gap; // between results; none: drawn for the file
    std::optional<bool> fin;   // each result closed by "*FIN"; none: drawn (mostly closed)
    std::optional<bool> coded; // the laboratory writes coded names; none: drawn (rarely)
    bool ansi = false;         // only text a Windows-1252 laboratory writes (">=" for "≥")
};

struct LabFile {
    unsigned seed = 0;
    QStringList lines;
    QList<int> owner;
    QList<LabPatient> patients;
    QList<LabResult> results;

    QString text(const QString &lineEnd = QStringLiteral("\r\n")) const { return lines.join(lineEnd); }
    // The seed and the numbered lines, each with its owner: for a failure's message.
    QString describe() const
    {
        QString d = QStringLiteral("laboratory file of seed %1, %2 results:\n").arg(seed).arg(results.size());
        for (qsizetype k = 0; k < lines.size(); ++k) {
            QString line = lines[k];
            line.replace(QLatin1Char('\f'), QStringLiteral("<FF>"));
            d += QStringLiteral("%1 [%2] %3\n").arg(k, 5).arg(owner[k], 2).arg(line);
        }
        return d;
    }
};

namespace labreports_detail {

class Writer {
public:
    Writer(unsigned seed, const LabFileShape &shape) : random_(seed), shape_(shape) { file_.seed = seed; }

    LabFile make()
    {
        chooseLaboratory();
        const int patients = shape_.patients > 0 ? std::min(shape_.patients, shape_.results) : shape_.results;
        for (int p = 0; p < patients; ++p)
            file_.patients << patient(p);
        if (chance(8))
            nobody({QString(), QStringLiteral("  ")});
        QList<int> forms(patients, -1); // the birth date form each patient was last written in
        for (int r = 0; r < shape_.results; ++r) {
            if (r > 0)
                between();
            // Every patient once, in order, then again as the draw says.
            const int p = r < patients ? r : pick(patients);
            forms[p] = (forms[p] + 1 + (forms[p] < 0 ? pick(BirthForms) : 0)) % BirthForms;
            result(p, forms[p]);
        }
        if (chance(3))
            printFooter();
        if (chance(2))
            nobody({pickOf({QStringLiteral("*FIN FICHIER"), QStringLiteral("****FINFICHIER****"), QStringLiteral("*FINFICHIER")})});
        return file_;
    }

private:
    static constexpr int BirthForms = 6;

    int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random_)); }
    bool chance(int oneIn) { return pick(oneIn) == 0; }
    QString pickOf(const QStringList &from) { return from[pick(int(from.size()))]; }
    QString sign(const char *utf8, const char *ansi) const
    {
        return QString::fromUtf8(shape_.ansi ? ansi : utf8);
    }

    void chooseLaboratory()
    {
        fin_ = shape_.fin.value_or(!chance(5));
        finLine_ = pickOf({QStringLiteral("*FIN"), QStringLiteral("****FIN****"), QStringLiteral("*fin")});
        gap_ = shape_.gap.value_or(LabGap(pick(int(LabGap::Count))));
        coded_ = shape_.coded.value_or(chance(6));
        codeForm_ = pick(3);
        const int lab = pick(3);
        const QString labNames[] = {QStringLiteral("LABORATOIRE DU CENTRE"), QStringLiteral("BIOLOGIE MÉDICALE DES LILAS"),
                                    QStringLiteral("LABO ANALYSES SAINT-ÉLOI")};
        labName_ = labNames[lab];
        // Most laboratories lay the code out in 10 places before the name; some write the name.
        const bool laidOut = !chance(5);
        const auto party = [&](const QString &code, const QString &name) {
            return laidOut ? code.leftJustified(10) + QLatin1Char(' ') + name : name;
        };
        labLine_ = party(QStringLiteral("LAB%1").arg(75011 + lab * 7), labName_);
        recipients_ = {party(QStringLiteral("DR%1").arg(1000 + pick(9000)), QStringLiteral("DR MARCHAND SYLVIE"))};
        if (chance(3))
            recipients_ << party(QStringLiteral("DR%1").arg(1000 + pick(9000)), QStringLiteral("DR LEROY PIERRE"));
        day_ = QDate(2024, 1, 1).addDays(pick(700));
    }

    LabPatient patient(int p)
    {
        static const char *const noms[] = {"BERNARD", "PETIT", "MOREAU", "FAURE", "LEFÈVRE", "DUBOIS", "GARNIER",
                                           "ROUSSEAU", "N'DIAYE", "LE GOFF", "MÜLLER", "CHÂTEAU-RENARD"};
        static const char *const prenoms[] = {"Élise", "Inès", "René", "Zoë", "Noël", "François", "Anaïs", "Jérôme",
                                              "Marie-Hélène", "Œdipe", "Łukasz", "Žofia"};
        LabPatient patient;
        if (coded_) {
            patient.nom = QStringLiteral("P%1").arg(p, 6, 10, QLatin1Char('0'));
            patient.prenom = QStringLiteral("X%1").arg(p % 10);
        } else {
            patient.nom = QString::fromUtf8(noms[pick(12)]);
            // Beyond Windows-1252 only where the file is not.
            patient.prenom = QString::fromUtf8(prenoms[pick(shape_.ansi ? 10 : 12)]);
        }
        const int n = 10000 + p * 37 + pick(30);
        patient.code = codeForm_ == 0 ? QStringLiteral("%1").arg(n * 1000 + pick(1000), 8, 10, QLatin1Char('0'))
                       : codeForm_ == 1 ? QStringLiteral("P%1").arg(n * 100 + pick(100), 7, 10, QLatin1Char('0'))
                                        : QStringLiteral("BIO%1").arg(n);
        patient.address = pickOf({QStringLiteral("%1 rue des Lilas").arg(1 + pick(90)), QStringLiteral("Résidence les Pins"),
                                  QStringLiteral("%1 bis avenue Foch").arg(1 + pick(40)), QStringLiteral("Lieu-dit Kerhoël")});
        if (!chance(6))
            patient.birth = QDate(1930, 1, 1).addDays(pick(90 * 365));
        return patient;
    }

    QString written(const QDate &d, int form) const
    {
        if (!d.isValid())
            return QString();
        switch (form) {
        case 0: return d.toString(QStringLiteral("dd/MM/yyyy"));
        case 1: return d.toString(QStringLiteral("ddMMyyyy"));
        case 2: return d.toString(QStringLiteral("yyyy-MM-dd"));
        case 3: return d.toString(QStringLiteral("dd-MM-yyyy"));
        case 4: return d.toString(QStringLiteral("dd.MM.yyyy"));
        default: return d.toString(d.year() >= 1930 && d.year() < 2030 ? QStringLiteral("dd/MM/yy") : QStringLiteral("dd/MM/yyyy"));
        }
    }

    QString date(int daysBefore = 0) const { return day_.addDays(-daysBefore).toString(QStringLiteral("dd/MM/yyyy")); }

    void add(const QStringList &lines, int owner)
    {
        file_.lines << lines;
        for (qsizetype k = 0; k < lines.size(); ++k)
            file_.owner << owner;
    }
    void nobody(const QStringList &lines) { add(lines, -1); }

    void between()
    {
        switch (gap_) {
        case LabGap::BlankLine: nobody({QString()}); break;
        case LabGap::BlankLines: nobody({QString(), QStringLiteral("   "), QString()}); break;
        case LabGap::FormFeed: nobody({QStringLiteral("\f")}); break;
        case LabGap::Dashes: nobody({QString(60, u'-')}); break;
        case LabGap::EqualSigns: nobody({QString(60, u'=')}); break;
        case LabGap::PrintFooter: printFooter(); break;
        default: break;
        }
    }

    void printFooter()
    {
        const QString when = date() + QStringLiteral(" 18:%1").arg(pick(60), 2, 10, QLatin1Char('0'));
        if (chance(2))
            nobody({QStringLiteral("Compte rendu imprimé le : ") + when});
        else
            nobody({QString(), QStringLiteral("Imprimé le :"), when, QStringLiteral("Page 1/1")});
    }

    void result(int p, int form)
    {
        const LabPatient &patient = file_.patients[p];
        LabResult r;
        r.patient = p;
        r.first = int(file_.lines.size());
        const QString town = QStringLiteral("75011 PARIS");
        QStringList lines = {patient.code,
                             patient.nom,
                             patient.prenom,
                             patient.address,
                             chance(4) ? QStringLiteral("Bâtiment B") : QString(),
                             town,
                             written(patient.birth, form),
                             QStringLiteral("%1%2").arg(pick(2) + 1).arg(qint64(100000000000LL) + pick(900000000), 12, 10, QLatin1Char('0')),
                             QStringLiteral("D%1%2").arg(day_.toString(QStringLiteral("yyMMdd"))).arg(pick(10000), 4, 10, QLatin1Char('0')),
                             date(),
                             labLine_,
                             recipients_[pick(int(recipients_.size()))]};
        lines << report(patient);
        if (fin_)
            lines << finLine_;
        add(lines, p);
        r.end = int(file_.lines.size());
        file_.results << r;
    }

    QStringList letterhead(int page, int pages, const LabPatient &patient)
    {
        QStringList l = {labName_, QStringLiteral("12, avenue de la Gare - 75011 PARIS"),
                         QStringLiteral("Tél. : 01 43 55 12 12 - Fax : 01 43 55 12 13"),
                         QStringLiteral("Biologistes : Dr S. MARCHAND - Dr P. LEROY")};
        if (page > 0)
            l << patient.nom + QLatin1Char(' ') + patient.prenom + QStringLiteral(" - Page %1/%2").arg(page + 1).arg(pages);
        l << QString();
        return l;
    }

    QStringList values(int count)
    {
        static const struct {
            const char *name, *unit, *range;
            int low, high; // tenths
        } analyses[] = {
            {"Hématies", "T/l", "4,00 - 5,40", 38, 56},      {"Hémoglobine", "g/dl", "12,0 - 16,0", 110, 170},
            {"Hématocrite", "%", "37 - 47", 350, 500},          {"Leucocytes", "G/l", "4,0 - 10,0", 35, 110},
            {"Plaquettes", "G/l", "150 - 400", 1400, 4200},     {"Glycémie à jeun", "mmol/l", "4,1 - 5,9", 38, 75},
            {"Créatinine", "µmol/l", "45 - 90", 400, 1300},     {"Sodium", "mmol/l", "136 - 145", 1330, 1480},
            {"Potassium", "mmol/l", "3,5 - 5,0", 32, 56},       {"CRP", "mg/l", "< 5", 5, 800},
            {"TSH", "mUI/l", "0,27 - 4,20", 2, 60},             {"Ferritine", "µg/l", "≥ 5", 30, 3000},
            {"Cholestérol total", "g/l", "< 2,00", 140, 290},   {"HbA1c", "%", "4,0 - 6,0", 45, 90},
            {"Gamma GT", "UI/l", "< 38", 90, 900},
        };
        QStringList l;
        for (int k = 0; k < count; ++k) {
            const auto &a = analyses[pick(15)];
            const int v = a.low + pick(a.high - a.low + 1);
            const QString value = QStringLiteral("%1,%2").arg(v / 10).arg(v % 10);
            QString range = QString::fromUtf8(a.range);
            if (shape_.ansi)
                range.replace(QStringLiteral("≥"), QStringLiteral(">="));
            l << QStringLiteral("   %1 %2 %3 (%4)")
                     .arg(QString::fromUtf8(a.name), -22)
                     .arg(value, 8)
                     .arg(QString::fromUtf8(a.unit), -7)
                     .arg(range);
        }
        if (chance(3))
            l << QStringLiteral("   Incertitude de mesure : ± 5 %");
        if (chance(4))
            l << QStringLiteral("   Créatinine ") + sign("≥", ">=") + QStringLiteral(" 120 µmol/l : contrôle conseillé");
        return l;
    }

    QStringList section()
    {
        static const char *const titles[] = {"HÉMATOLOGIE", "BIOCHIMIE SANGUINE", "HORMONOLOGIE", "IMMUNOLOGIE",
                                             "NUMÉRATION GLOBULAIRE", "BILAN LIPIDIQUE"};
        QStringList l = {QString::fromUtf8(titles[pick(6)]), QString()};
        l << values(2 + pick(6)) << QString();
        return l;
    }

    // The blocks laboratories write around and between the values.
    QStringList collection()
    {
        if (chance(2))
            return {QStringLiteral("Prélevé le :"), date(), QStringLiteral("à 08:%1").arg(pick(60), 2, 10, QLatin1Char('0')), QString()};
        return {QStringLiteral("Date de prélèvement :"), date() + QStringLiteral(" 08:15"),
                QStringLiteral("Reçu au laboratoire le : ") + date() + QStringLiteral(" 09:02"), QString()};
    }
    QStringList prescriber()
    {
        return {QStringLiteral("Prescripteur :"), QStringLiteral("DOCTEUR SYLVIE MARCHAND"), QStringLiteral("Médecine générale"),
                QStringLiteral("14 rue des Écoles"), QString(), QStringLiteral("75005 PARIS"), QString()};
    }
    QStringList earlier()
    {
        QStringList l = {QStringLiteral("Résultats antérieurs"), QString()};
        for (int k = 0, n = 2 + pick(3); k < n; ++k) {
            l << date(30 * (k + 1) + pick(30));
            l << values(1 + pick(2));
        }
        l << QString();
        return l;
    }
    QStringList antibiogram()
    {
        QStringList l = {QStringLiteral("BACTÉRIOLOGIE"), QStringLiteral("Examen cytobactériologique des urines"), QString(),
                         QStringLiteral("   Leucocytes           45 /mm3    (< 10)"), QStringLiteral("   Hématies              5 /mm3    (< 10)"),
                         QStringLiteral("Culture :"), QStringLiteral("Escherichia coli"), QStringLiteral("10^5 UFC/ml"), QString(),
                         QStringLiteral("ANTIBIOGRAMME"), QStringLiteral("Escherichia coli")};
        static const char *const drugs[] = {"AMOXICILLINE", "AMOXICILLINE + AC. CLAVULANIQUE", "CEFIXIME", "NITROFURANTOÏNE",
                                            "Fosfomycine", "Ofloxacine", "Cotrimoxazole", "Mécillinam"};
        for (const char *drug : drugs)
            l << QString::fromUtf8(drug) + QStringLiteral("    ") + pickOf({QStringLiteral("S"), QStringLiteral("I"), QStringLiteral("R")});
        l << QStringLiteral("S : sensible   I : intermédiaire   R : résistant") << QString();
        return l;
    }
    QStringList freeText()
    {
        return {QStringLiteral("COMPTE RENDU D'ÉCHOGRAPHIE ABDOMINALE"), QString(), QStringLiteral("Indication : douleurs"),
                QStringLiteral("Technique : sonde abdominale"), QString(),
                QStringLiteral("Foie de taille normale, d'échostructure homogène."), QStringLiteral("Vésicule biliaire alithiasique."),
                QStringLiteral("Pas d'épanchement."), QString(), QStringLiteral("Conclusion : examen normal."), date(),
                QStringLiteral("Dr Sylvie MARCHAND"), QString()};
    }
    QStringList signature()
    {
        return {QStringLiteral("Validé par :"), QString(), QStringLiteral("Dr Sylvie MARCHAND"), QStringLiteral("Biologiste médical"),
                date()};
    }
    QStringList laboratoryBlock()
    {
        return {QStringLiteral("****LAB****"), QStringLiteral("RES|Glycémie|GLY|N|5,2|mmol/l|4,1|5,9|N|F|"),
                QStringLiteral("RES|Potassium|K|N|6,1|mmol/l|3,5|5,0|H|F|"), QStringLiteral("RES|Aspect|ASP|A|clair|||||F|")};
    }

    QStringList report(const LabPatient &patient)
    {
        const int pages = 1 + pick(3);
        QStringList l;
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                l << pickOf({QStringLiteral("\f"), QString()});
            l << letterhead(page, pages, patient);
            if (page == 0) {
                if (chance(2))
                    l << prescriber();
                if (!chance(3))
                    l << collection();
            }
            for (int k = 0, n = 1 + pick(2); k < n; ++k)
                l << section();
            if (chance(3))
                l << earlier();
            if (chance(4))
                l << antibiogram();
            if (chance(5))
                l << freeText();
            if (page + 1 < pages)
                l << QStringLiteral("Page %1/%2").arg(page + 1).arg(pages);
        }
        if (!chance(3))
            l << signature();
        if (chance(3))
            l << laboratoryBlock();
        return l;
    }

    std::mt19937 random_;
    LabFileShape shape_;
    LabFile file_;
    bool fin_ = true, coded_ = false;
    QString finLine_;
    LabGap gap_ = LabGap::Nothing;
    int codeForm_ = 0;
    QString labName_, labLine_;
    QStringList recipients_;
    QDate day_;
};

} // namespace labreports_detail

// A laboratory file of `shape` drawn from `seed`: the same seed gives the same file.
inline LabFile makeLabFile(unsigned seed, const LabFileShape &shape = {})
{
    return labreports_detail::Writer(seed, shape).make();
}

} // namespace zelto::testing
