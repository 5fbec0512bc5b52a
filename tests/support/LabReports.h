#pragma once
// Laboratory result files as laboratories write them, made from a seed, with the model of
// whose each line is. Header only, plain C++ and Qt.
//
//   LabFileShape shape;
//   shape.results = 4;
//   const LabFile file = makeLabFile(seed, shape);
//   file.lines             the file's lines ("\r\n" between them: file.text())
//   file.owner[k]          the patient whose report holds line k, -1 for a line of nobody
//   file.results[r]        each result: its patient, its first line, its header's and end
//   file.patients[p]       each patient as the headers name them, with their birth date
//
// A laboratory writes its patient codes with digits ("00370123"), letters and digits
// ("P1037012", "BIO10370"), letters alone ("GARANN") or not at all (a blank line 0), and its
// correspondent lines (10 and 11) with a code laid out in 10 places before the name, as the
// name alone, or blank; it may have another site (another line 10, another doctor). Patients
// have names beyond ASCII or coded names ("P000000" / "X0"), birth dates in every form
// laboratories write ("30/12/1948", "30121948", "1948-12-30", "30-12-1948", "30.12.1948",
// "30/12/48") or blank; a patient met again in the file has their birth date written in another
// form. A file may hold twins (one name, one birth date, two patient codes), a newborn and the
// mother (each report naming the other, names and dates alone on their lines), one header in
// another form than the others (the first, or one among hundreds), or two laboratories' files
// joined; a patient code may stand on a line of its own before its header (a header of 13
// lines, which no reader can take whole). Each report has pages with the letterhead repeated (or the patient's whole header
// reprinted at the top of each page), section titles, values in fixed columns with units and
// reference ranges ("≥ 5 µg/l", "± 5 %"), and some of: a collection block, the prescriber
// ("Prescripteur :" and the doctor as line 11 writes him), earlier results by date naming their
// prescriber, an antibiogram, a free-text report ending with a date alone, a signature block, a
// laboratory block. Results are separated as laboratories separate them, closed by "*FIN" in
// its forms or not at all; a print footer may follow the last.
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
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
    int first = 0;   // its first line: its header's, or its code alone on the line before it
    int end = 0;     // one past its last line: its "*FIN", or its body's last line without one
    bool codeAlone = false; // its patient code on a line of its own before its header
    int header() const { return first + (codeAlone ? 1 : 0); }
};

// What laboratories put between two results (Count: how many there are).
enum class LabGap { Nothing, BlankLine, BlankLines, FormFeed, Dashes, EqualSigns, PrintFooter, Count };
// How a laboratory writes a patient code (line 0).
enum class LabCode { Digits, LettersAndDigits, Letters, Blank, Count };
// How a laboratory writes its correspondent lines (10 and 11).
enum class LabParty { Coded, Free, Blank, Count };

struct LabFileShape {
    int results = 1;           // results in the file
    int patients = 0;          // distinct patients among them; 0: one each
    std::optional<LabGap> gap; // between results; none: drawn for the file
    std::optional<bool> fin;   // each result closed by "*FIN"; none: drawn (mostly closed)
    std::optional<bool> coded; // the laboratory writes coded names; none: drawn (rarely)
    bool ansi = false;         // only text a Windows-1252 laboratory writes (">=" for "≥")
    // Each drawn for the file when not given.
    std::optional<LabCode> code;     // the patient codes
    std::optional<LabParty> party;   // both correspondent lines (else each its own)
    std::optional<bool> sites;       // results from two sites of the laboratory
    std::optional<bool> reprint;     // the patient's header at the top of each page of a report
    std::optional<bool> twins;       // two patients of one name and birth date (codes tell them apart)
    std::optional<bool> newborn;     // a newborn and the mother, each report naming the other
    std::optional<int> odd;          // the result whose header has another form than the others; -1: none
    std::optional<int> joined;       // from this result on, another laboratory's file; -1: none
    // The result whose patient code stands on a line of its own before its header (not the
    // first: a text begins with its header); -1, the default: none. Never drawn.
    int codeAlone = -1;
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
        day_ = QDate(2024, 1, 1).addDays(pick(700));
        const int results = std::max(1, shape_.results);
        const int patients = shape_.patients > 0 ? std::min(shape_.patients, results) : results;
        // Two laboratories' files joined: results [0, joined) of the first, on of the second,
        // patients [0, split) of the first, on of the second.
        int joined = shape_.joined.value_or(results >= 2 && patients >= 2 && chance(8) ? 1 + pick(results - 1) : -1);
        if (patients < 2 || joined <= 0 || joined >= results)
            joined = results;
        const int split = joined == results ? patients
                                            : std::clamp(patients * joined / results, std::max(1, patients - (results - joined)),
                                                         std::min(joined, patients - 1));
        labs_ << laboratory();
        if (joined < results)
            labs_ << laboratory();
        // The odd header is its patient's only result.
        odd_ = shape_.odd.value_or(chance(5) ? (chance(2) ? 0 : pick(patients)) : -1);
        if (odd_ >= patients || (odd_ >= 0 && (odd_ < split ? split : patients - split) < 2 && results > 1))
            odd_ = -1;
        for (int p = 0; p < patients; ++p)
            file_.patients << patient(p, p < split ? 0 : 1);
        relatives(patients, split);
        // Who each result is: each patient of a laboratory once, in order, then again as drawn.
        QList<int> order;
        for (int lab = 0; lab < labs_.size(); ++lab) {
            const int from = lab == 0 ? 0 : split, to = lab == 0 ? split : patients;
            const int count = lab == 0 ? joined : results - joined;
            for (int n = 0; n < count; ++n) {
                int p = from + n;
                while (p >= to || (p == odd_ && n >= to - from))
                    p = from + pick(to - from);
                order << p;
            }
        }
        if (chance(8))
            nobody({QString(), QStringLiteral("  ")});
        else if (chance(8))
            nobody({QString(60, u'-')});
        QList<int> forms(patients, -1); // the birth date form each patient was last written in
        for (int r = 0; r < results; ++r) {
            const int p = order[r];
            if (r > 0)
                between(labs_[labOf_[order[r - 1]]]);
            forms[p] = (forms[p] + 1 + (forms[p] < 0 ? pick(BirthForms) : 0)) % BirthForms;
            result(p, forms[p], labs_[labOf_[p]], p == odd_, r > 0 && r == shape_.codeAlone);
        }
        if (chance(3))
            printFooter();
        if (chance(2))
            nobody({pickOf({QStringLiteral("*FIN FICHIER"), QStringLiteral("****FINFICHIER****"), QStringLiteral("*FINFICHIER")})});
        return file_;
    }

private:
    static constexpr int BirthForms = 6;

    // One laboratory as it writes.
    struct Laboratory {
        bool fin = true, reprint = false;
        QString finLine;
        LabGap gap = LabGap::Nothing;
        LabCode code = LabCode::Digits;
        LabParty labParty = LabParty::Coded, recipientParty = LabParty::Coded;
        QString name;
        QStringList sites;      // line 10 for each site
        QStringList recipients; // line 11: the doctors results are sent to
        QStringList doctors;    // their names
        QSet<QString> codes;    // patient codes given
    };

    int pick(int n) { return n <= 1 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(random_)); }
    bool chance(int oneIn) { return pick(oneIn) == 0; }
    QString pickOf(const QStringList &from) { return from[pick(int(from.size()))]; }
    QString sign(const char *utf8, const char *ansi) const { return QString::fromUtf8(shape_.ansi ? ansi : utf8); }

    static QString laid(LabParty form, const QString &code, const QString &name)
    {
        switch (form) {
        case LabParty::Coded: return code.leftJustified(10) + QLatin1Char(' ') + name;
        case LabParty::Free: return name;
        default: return QString();
        }
    }

    Laboratory laboratory()
    {
        Laboratory lab;
        lab.fin = shape_.fin.value_or(!chance(5));
        lab.finLine = pickOf({QStringLiteral("*FIN"), QStringLiteral("****FIN****"), QStringLiteral("*fin")});
        lab.gap = shape_.gap.value_or(LabGap(pick(int(LabGap::Count))));
        lab.code = shape_.code.value_or(LabCode(pick(int(LabCode::Count))));
        lab.labParty = shape_.party.value_or(LabParty(pick(int(LabParty::Count))));
        lab.recipientParty = shape_.party.value_or(chance(2) ? lab.labParty : LabParty(pick(int(LabParty::Count))));
        lab.reprint = shape_.reprint.value_or(chance(6));
        const int which = (int(labs_.size()) + pick(3)) % 3;
        const QString names[] = {QStringLiteral("LABORATOIRE DU CENTRE"), QStringLiteral("BIOLOGIE MÉDICALE DES LILAS"),
                                 QStringLiteral("LABO ANALYSES SAINT-ÉLOI")};
        lab.name = names[which];
        const QString siteNames[] = {QStringLiteral("SITE GARE"), QStringLiteral("SITE HÔPITAL")};
        const int sites = shape_.sites.value_or(chance(5)) ? 2 : 1;
        for (int s = 0; s < sites; ++s)
            lab.sites << laid(lab.labParty, QStringLiteral("LAB%1").arg(75011 + which * 7 + s * 100),
                              sites > 1 ? lab.name + QLatin1Char(' ') + siteNames[s] : lab.name);
        const QString doctors[] = {QStringLiteral("DR MARCHAND SYLVIE"), QStringLiteral("DR LEROY PIERRE"),
                                   QStringLiteral("DR PERRIN HENRI")};
        for (int d = 0, n = sites > 1 || chance(3) ? 2 : 1; d < n; ++d) {
            lab.doctors << doctors[(which + d) % 3];
            lab.recipients << laid(lab.recipientParty, QStringLiteral("DR%1").arg(1000 + pick(9000)), lab.doctors.last());
        }
        return lab;
    }

    static QString ascii(const QString &s)
    {
        QString out;
        for (const QChar c : s.normalized(QString::NormalizationForm_D)) {
            if (c.isLetter() && c.unicode() < 128)
                out += c.toUpper();
        }
        return out;
    }

    QString codeFor(Laboratory &lab, LabCode form, const LabPatient &p, int index)
    {
        QString code;
        for (int attempt = 0; code.isEmpty() || lab.codes.contains(code); ++attempt) {
            const int n = 10000 + index * 37 + pick(30) + attempt * 7;
            switch (form) {
            case LabCode::Digits: code = QStringLiteral("%1").arg(n * 1000 + pick(1000), 8, 10, QLatin1Char('0')); break;
            case LabCode::LettersAndDigits:
                code = chance(2) ? QStringLiteral("P%1").arg(n * 100 + pick(100), 7, 10, QLatin1Char('0')) : QStringLiteral("BIO%1").arg(n);
                break;
            case LabCode::Letters: {
                // The first letters of the names, another letter after them when they are taken.
                code = (ascii(p.nom).left(3) + ascii(p.prenom).left(3));
                for (int n = attempt; n > 0; n = (n - 1) / 26)
                    code += QChar(u'A' + (n - 1) % 26);
                break;
            }
            default: return QString();
            }
        }
        lab.codes.insert(code);
        return code;
    }

    LabPatient patient(int p, int lab)
    {
        labOf_ << lab;
        static const char *const noms[] = {"BERNARD", "PETIT", "MOREAU", "FAURE", "LEFÈVRE", "DUBOIS", "GARNIER",
                                           "ROUSSEAU", "N'DIAYE", "LE GOFF", "MÜLLER", "CHÂTEAU-RENARD", "GIRAUD",
                                           "FONTAINE", "CHEVALIER", "HENRY"};
        static const char *const prenoms[] = {"Élise", "Inès", "René", "Zoë", "Noël", "François", "Anaïs", "Jérôme",
                                              "Anne", "Étienne", "Marie-Hélène", "Jean", "Œdipe", "Łukasz", "Žofia"};
        LabPatient patient;
        const bool coded = shape_.coded.value_or(codedNames_);
        for (int attempt = 0;; ++attempt) {
            if (coded) {
                patient.nom = QStringLiteral("P%1").arg(p, 6, 10, QLatin1Char('0'));
                patient.prenom = QStringLiteral("X%1").arg(p % 10);
            } else {
                patient.nom = QString::fromUtf8(noms[pick(16)]);
                // Beyond Windows-1252 only where the file is not.
                patient.prenom = QString::fromUtf8(prenoms[pick(shape_.ansi ? 12 : 15)]);
            }
            patient.birth = chance(6) && attempt == 0 ? QDate() : QDate(1930, 1, 1).addDays(pick(90 * 365));
            // Namesakes a file of a few patients does not hold; among hundreds, their birth
            // dates tell them apart.
            const bool namesake = std::any_of(file_.patients.cbegin(), file_.patients.cend(), [&](const LabPatient &o) {
                return o.nom == patient.nom && o.prenom == patient.prenom &&
                       (shape_.results <= 100 || !o.birth.isValid() || !patient.birth.isValid() || o.birth == patient.birth);
            });
            if (!namesake || coded || attempt > 50)
                break;
        }
        patient.address = pickOf({QStringLiteral("%1 rue des Lilas").arg(1 + pick(90)), QStringLiteral("Résidence les Pins"),
                                  QStringLiteral("%1 bis avenue Foch").arg(1 + pick(40)), QStringLiteral("Lieu-dit Kerhoël")});
        Laboratory &l = labs_[lab];
        patient.code = codeFor(l, p == odd_ ? oddCode(l) : l.code, patient, p);
        return patient;
    }

    LabCode oddCode(const Laboratory &lab) const { return LabCode((int(lab.code) + 1 + oddShift_) % int(LabCode::Count)); }

    // Twins and a newborn with the mother, among the patients of the first laboratory.
    void relatives(int patients, int split)
    {
        int next = 0;
        const auto free = [&](int p) { return p < split && p != odd_; };
        if (shape_.twins.value_or(chance(6)) && labs_[0].code != LabCode::Blank) {
            for (; next + 1 < patients && !(free(next) && free(next + 1)); ++next) {
            }
            if (next + 1 < patients) {
                LabPatient &a = file_.patients[next], &b = file_.patients[next + 1];
                b.nom = a.nom;
                b.prenom = a.prenom;
                b.birth = a.birth.isValid() ? a.birth : QDate(2011, 5, 17);
                a.birth = b.birth;
                b.address = a.address;
                labs_[0].codes.remove(b.code);
                b.code = codeFor(labs_[0], labs_[0].code, b, next + 1);
                next += 2;
            }
        }
        if (shape_.newborn.value_or(chance(6))) {
            for (; next + 1 < patients && !(free(next) && free(next + 1)); ++next) {
            }
            if (next + 1 < patients) {
                mother_ = next;
                child_ = next + 1;
                LabPatient &m = file_.patients[mother_], &c = file_.patients[child_];
                m.birth = day_.addYears(-25 - pick(15)).addDays(-pick(300));
                if (!shape_.coded.value_or(codedNames_)) {
                    m.prenom = pickOf({QStringLiteral("Élise"), QStringLiteral("Inès"), QStringLiteral("Anaïs"), QStringLiteral("Anne")});
                    c.nom = m.nom;
                    c.prenom = pickOf({QStringLiteral("Hugo"), QStringLiteral("Léa"), QStringLiteral("BB")});
                }
                c.birth = day_.addDays(-pick(4));
                c.address = m.address;
                for (LabPatient *p : {&m, &c}) {
                    labs_[0].codes.remove(p->code);
                    p->code = codeFor(labs_[0], labs_[0].code, *p, p == &m ? mother_ : child_);
                }
            }
        }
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

    void between(const Laboratory &lab)
    {
        switch (lab.gap) {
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

    void result(int p, int form, const Laboratory &lab, bool odd, bool codeAlone)
    {
        const LabPatient &patient = file_.patients[p];
        LabResult r;
        r.patient = p;
        r.first = int(file_.lines.size());
        r.codeAlone = codeAlone && !patient.code.isEmpty();
        // The odd header lays its correspondents out as the laboratory does not.
        const LabParty party = odd ? LabParty((int(lab.labParty) + 1 + oddShift_) % int(LabParty::Count)) : lab.labParty;
        const int site = pick(int(lab.sites.size()));
        const int doctor = lab.sites.size() > 1 ? site : pick(int(lab.recipients.size()));
        QString labLine = lab.sites[site], recipient = lab.recipients[doctor];
        if (odd) {
            labLine = laid(party, QStringLiteral("LAB%1").arg(99000 + site), lab.name);
            recipient = laid(party, QStringLiteral("DR%1").arg(9000 + doctor), lab.doctors[doctor]);
        }
        const QStringList header = {patient.code,
                                    patient.nom,
                                    patient.prenom,
                                    patient.address,
                                    chance(4) ? QStringLiteral("Bâtiment B") : QString(),
                                    QStringLiteral("75011 PARIS"),
                                    written(patient.birth, form),
                                    QStringLiteral("%1%2").arg(pick(2) + 1).arg(qint64(100000000000LL) + pick(900000000), 12, 10, QLatin1Char('0')),
                                    QStringLiteral("D%1%2").arg(day_.toString(QStringLiteral("yyMMdd"))).arg(++files_, 4, 10, QLatin1Char('0')),
                                    date(),
                                    labLine,
                                    recipient};
        QStringList lines = r.codeAlone ? QStringList{patient.code} : QStringList();
        lines << header << report(p, lab, header, recipient);
        if (lab.fin)
            lines << lab.finLine;
        add(lines, p);
        r.end = int(file_.lines.size());
        file_.results << r;
    }

    QStringList letterhead(int page, int pages, const LabPatient &patient, const Laboratory &lab)
    {
        QStringList l = {lab.name, QStringLiteral("12, avenue de la Gare - 75011 PARIS"),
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
            {"Hématocrite", "%", "37 - 47", 350, 500},          {"Leucocytes", "G/l", "4,0 - 10,0", 35, 1900},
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
            // Fixed columns, or the name and the value run together ("Leucocytes 185,8 G/l").
            if (chance(3))
                l << QString::fromUtf8(a.name) + QLatin1Char(' ') + value + QLatin1Char(' ') + QString::fromUtf8(a.unit);
            else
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
        static const char *const titles[] = {"HÉMATOLOGIE",  "BIOCHIMIE SANGUINE", "HORMONOLOGIE", "IMMUNOLOGIE",
                                             "NUMÉRATION GLOBULAIRE", "BILAN LIPIDIQUE", "BILAN RÉNAL", "SÉROLOGIE"};
        QStringList l = {QString::fromUtf8(titles[pick(8)])};
        if (!chance(3))
            l << QString();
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
    QStringList prescriber(const QString &recipient)
    {
        // The doctor as line 11 names him, or his address.
        if (!recipient.isEmpty() && chance(2))
            return {QStringLiteral("Prescripteur :"), recipient, QString()};
        return {QStringLiteral("Prescripteur :"), QStringLiteral("DOCTEUR SYLVIE MARCHAND"), QStringLiteral("Médecine générale"),
                QStringLiteral("14 rue des Écoles"), QString(), QStringLiteral("75005 PARIS"), QString()};
    }
    QStringList earlier(const Laboratory &lab)
    {
        QStringList l = {QStringLiteral("Résultats antérieurs"), QString()};
        for (int k = 0, n = 2 + pick(3); k < n; ++k) {
            l << date(30 * (k + 1) + pick(30));
            // The prescriber of that result, alone on its line.
            if (chance(2))
                l << pickOf(lab.doctors);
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
    // A newborn's report names the mother, the mother's names the child: names and dates alone
    // on their lines.
    QStringList relative(int p)
    {
        const bool child = p == child_;
        const LabPatient &other = file_.patients[child ? mother_ : child_];
        return {child ? QStringLiteral("Renseignements maternels") : QStringLiteral("Nouveau-né"),
                child ? QStringLiteral("Mère :") : QStringLiteral("Enfant :"),
                other.nom,
                other.prenom,
                child ? QStringLiteral("Née le :") : QStringLiteral("Né le :"),
                other.birth.toString(QStringLiteral("dd/MM/yyyy")),
                child ? QStringLiteral("Groupe sanguin maternel : O Rh+") : QStringLiteral("Dépistage néonatal à prévoir"),
                QString()};
    }

    QStringList report(int p, const Laboratory &lab, const QStringList &header, const QString &recipient)
    {
        const LabPatient &patient = file_.patients[p];
        const int pages = 1 + pick(3);
        QStringList l;
        for (int page = 0; page < pages; ++page) {
            if (page > 0) {
                l << pickOf({QStringLiteral("\f"), QString()});
                if (lab.reprint)
                    l << header;
            }
            l << letterhead(page, pages, patient, lab);
            if (page == 0) {
                if (chance(2))
                    l << prescriber(recipient);
                if (!chance(3))
                    l << collection();
                if (p == mother_ || p == child_)
                    l << relative(p);
            }
            for (int k = 0, n = 1 + pick(2); k < n; ++k)
                l << section();
            if (chance(3))
                l << earlier(lab);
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
    QList<Laboratory> labs_;
    QList<int> labOf_;      // each patient's laboratory
    bool codedNames_ = chance(6);
    int oddShift_ = pick(2);
    int odd_ = -1, mother_ = -1, child_ = -1;
    int files_ = pick(5000); // file numbers given
    QDate day_;
};

} // namespace labreports_detail

// A laboratory file of `shape` drawn from `seed`: the same seed gives the same file.
inline LabFile makeLabFile(unsigned seed, const LabFileShape &shape = {})
{
    return labreports_detail::Writer(seed, shape).make();
}

// The families of laboratories' files, each a shape for a seed; `seeds`: how many of them a
// reader of texts meets (1 to seeds). One list for every test that meets them.
struct LabFamily {
    const char *what;
    unsigned seeds;
    void (*shape)(LabFileShape &, unsigned seed);
};
inline const QList<LabFamily> &labFamilies()
{
    static const QList<LabFamily> families = {
        {"drawn", 600,
         [](LabFileShape &shape, unsigned seed) {
             shape.results = 1 + int(seed % 5);
             shape.patients = seed % 3 == 0 ? std::max(1, shape.results - 2) : 0;
             shape.gap = LabGap(seed % int(LabGap::Count));
             shape.fin = seed % 7 != 0;
             shape.ansi = seed % 4 == 0;
         }},
        {"letter codes, blank correspondent lines", 120,
         [](LabFileShape &shape, unsigned seed) {
             shape.results = 2 + int(seed % 5);
             shape.code = LabCode::Letters;
             shape.party = LabParty::Blank;
         }},
        {"blank patient codes", 120,
         [](LabFileShape &shape, unsigned seed) {
             shape.results = 2 + int(seed % 4);
             shape.code = LabCode::Blank;
         }},
        {"an odd first header", 80,
         [](LabFileShape &shape, unsigned seed) {
             shape.results = 2 + int(seed % 4);
             shape.odd = 0;
         }},
        {"two laboratories' files joined", 120,
         [](LabFileShape &shape, unsigned seed) {
             shape.results = 2 + int(seed % 5);
             shape.joined = 1 + int(seed % unsigned(shape.results - 1));
         }},
        {"the patient's header reprinted on each page", 80,
         [](LabFileShape &shape, unsigned seed) {
             shape.results = 1 + int(seed % 4);
             shape.patients = seed % 2 == 0 ? 1 : 0;
             shape.reprint = true;
         }},
        {"a newborn and the mother", 80,
         [](LabFileShape &shape, unsigned seed) {
             shape.results = 2 + int(seed % 3);
             shape.newborn = true;
         }},
        {"twins", 80,
         [](LabFileShape &shape, unsigned seed) {
             shape.results = 2 + int(seed % 4);
             shape.twins = true;
             shape.code = LabCode(seed % 3); // a code of some form
         }},
        {"another site of the laboratory", 80,
         [](LabFileShape &shape, unsigned seed) {
             shape.results = 2 + int(seed % 4);
             shape.sites = true;
         }},
        {"no *FIN", 120,
         [](LabFileShape &shape, unsigned seed) {
             shape.results = 2 + int(seed % 5);
             shape.patients = seed % 3 == 0 ? 2 : 0;
             shape.fin = false;
         }},
    };
    return families;
}

} // namespace zelto::testing
