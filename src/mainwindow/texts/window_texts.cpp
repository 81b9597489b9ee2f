/*
 * Maps numbered lines of a language file to the places in the windows where their texts belong,
 * and finds those language files on disk. The tables hold no text, just line numbers with a
 * window, a component and a target; WindowTextRows picks the rows of a group, and RowText then
 * fetches the text of one row. ItemListRows and ItemListTexts do the same for whole lists of
 * choices, and OptionsTreeLayout holds line numbers arranged in groups. The tables are constant,
 * so the functions share no changing state and need no order of calls.
 */
#include "mainwindow/texts/window_texts.h"

#include "core/texts/language_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace vexo {

namespace {

using T = TextTarget;

// A row reads: language line, window, component, target, index. The index counts from 0 and is
// given for columns and items; captions and hints carry -1. The title of a window has an empty
// component name. The line number is no unique key: 183 fills both the caption of NewsFeeds1 and
// the hint of ToolButton14, and 772 goes to three places in Form1 alone, so an edited text changes
// in each of them. To move a text to another control, change the names in its row and keep the
// line number, since that number is what RowText looks up.
const WindowTextRow kWindowRows[] = {
    {144, "Form1", "Markallemailsasread1", TextTarget::Caption, -1},
    {145, "Form1", "Deleteallemals1", TextTarget::Caption, -1},
    {146, "Form1", "Usefilter1", TextTarget::Caption, -1},
    {147, "Form1", "MarkalleMailsasread2", TextTarget::Caption, -1},
    {151, "Form1", "DeletefromServer1", TextTarget::Caption, -1},
    {153, "Form1", "DateWindow1", TextTarget::Caption, -1},
    {160, "Form1", "Checkforupdates1", TextTarget::Caption, -1},
    {165, "Form1", "Accounts1", TextTarget::Caption, -1},
    {182, "Form1", "News1", TextTarget::Caption, -1},
    {183, "Form1", "NewsFeeds1", TextTarget::Caption, -1},
    {183, "Form1", "ToolButton14", TextTarget::Hint, -1},
    {186, "Form1", "Openwith1", TextTarget::Caption, -1},
    {208, "Form1", "Copy2", TextTarget::Caption, -1},
    {214, "Form1", "AlleMails1", TextTarget::Caption, -1},
    {215, "Form1", "AlleMailsnewerthen1day1", TextTarget::Caption, -1},
    {216, "Form1", "AlleMailsnewerthen1", TextTarget::Caption, -1},
    {217, "Form1", "AlleMailsnewerthenDays1", TextTarget::Caption, -1},
    {218, "Form1", "AllunreadeMails1", TextTarget::Caption, -1},
    {219, "Form1", "AllunreplyedeMails1", TextTarget::Caption, -1},
    {220, "Form1", "Search1", TextTarget::Caption, -1},
    {236, "Form1", "ExporteMails1", TextTarget::Caption, -1},
    {276, "Form1", "Account1", TextTarget::Caption, -1},
    {277, "Form1", "Accountwithheader1", TextTarget::Caption, -1},
    {278, "Form1", "Importeml1", TextTarget::Caption, -1},
    {279, "Form1", "Import1", TextTarget::Caption, -1},
    {293, "Form1", "Show1", TextTarget::Caption, -1},
    {294, "Form1", "NewMail1", TextTarget::Caption, -1},
    {295, "Form1", "CheckMail1", TextTarget::Caption, -1},
    {296, "Form1", "Exit1", TextTarget::Caption, -1},
    {305, "Form1", "DeletefromSpam1", TextTarget::Caption, -1},
    {306, "Form1", "Deletefromtrustedaddresses1", TextTarget::Caption, -1},
    {308, "Form1", "Properties1", TextTarget::Caption, -1},
    {316, "Form1", "Addtotrustedaddresses1", TextTarget::Caption, -1},
    {321, "Form1", "ToolButton13", TextTarget::Hint, -1},
    {338, "Form1", "ToolButton6", TextTarget::Hint, -1},
    {340, "Form1", "ToolButton8", TextTarget::Hint, -1},
    {342, "Form1", "ToolButton10", TextTarget::Hint, -1},
    {343, "Form1", "MakeaDonation1", TextTarget::Caption, -1},
    {386, "Form1", "Logout1", TextTarget::Caption, -1},
    {387, "Form1", "Replayall1", TextTarget::Caption, -1},
    {412, "Form1", "ImportWab1", TextTarget::Caption, -1},
    {415, "Form1", "Panel5", TextTarget::Caption, -1},
    {418, "Form1", "ImporteMail1", TextTarget::Caption, -1},
    {444, "Form1", "Importcsv1", TextTarget::Caption, -1},
    {445, "Form1", "ImportContacts2", TextTarget::Caption, -1},
    {446, "Form1", "ShoeeMailtrafficwiththatperson1", TextTarget::Caption, -1},
    {447, "Form1", "SearchMailsfrom1", TextTarget::Caption, -1},
    {448, "Form1", "SearcheMailsrecievedfrom1", TextTarget::Caption, -1},
    {483, "Form1", "ListView3", TextTarget::Column, 2},
    {489, "Form1", "ToolButton1", TextTarget::Hint, -1},
    {490, "Form1", "ToolButton2", TextTarget::Hint, -1},
    {491, "Form1", "ToolButton3", TextTarget::Hint, -1},
    {492, "Form1", "ToolButton4", TextTarget::Hint, -1},
    {493, "Form1", "ToolButton5", TextTarget::Hint, -1},
    {495, "Form1", "ToolButton9", TextTarget::Hint, -1},
    {496, "Form1", "Autocheckmail1", TextTarget::Caption, -1},
    {497, "Form1", "Online1", TextTarget::Caption, -1},
    {498, "Form1", "Viewasplaintext1", TextTarget::Caption, -1},
    {508, "Form1", "File2", TextTarget::Caption, -1},
    {509, "Form1", "NewMail2", TextTarget::Caption, -1},
    {510, "Form1", "Print2", TextTarget::Caption, -1},
    {511, "Form1", "Exit2", TextTarget::Caption, -1},
    {512, "Form1", "CheckMail2", TextTarget::Caption, -1},
    {513, "Form1", "Edit1", TextTarget::Caption, -1},
    {514, "Form1", "SendAgain3", TextTarget::Caption, -1},
    {515, "Form1", "DeleteMail2", TextTarget::Caption, -1},
    {516, "Form1", "Replay1", TextTarget::Caption, -1},
    {517, "Form1", "Forward3", TextTarget::Caption, -1},
    {518, "Form1", "Options4", TextTarget::Caption, -1},
    {519, "Form1", "Contacts2", TextTarget::Caption, -1},
    {520, "Form1", "Groups2", TextTarget::Caption, -1},
    {521, "Form1", "Options5", TextTarget::Caption, -1},
    {522, "Form1", "N8", TextTarget::Caption, -1},
    {523, "Form1", "N9", TextTarget::Caption, -1},
    {525, "Form1", "Search2", TextTarget::Caption, -1},
    {526, "Form1", "Search3", TextTarget::Caption, -1},
    {527, "Form1", "Sendagain2", TextTarget::Caption, -1},
    {528, "Form1", "Reply1", TextTarget::Caption, -1},
    {529, "Form1", "Forward2", TextTarget::Caption, -1},
    {530, "Form1", "Delete1", TextTarget::Caption, -1},
    {531, "Form1", "MarkasRead1", TextTarget::Caption, -1},
    {533, "Form1", "SaveAttachments1", TextTarget::Caption, -1},
    {534, "Form1", "MoveTo1", TextTarget::Caption, -1},
    {535, "Form1", "Addtocontacts1", TextTarget::Caption, -1},
    {536, "Form1", "Save1", TextTarget::Caption, -1},
    {537, "Form1", "Execute1", TextTarget::Caption, -1},
    {538, "Form1", "NewFolder1", TextTarget::Caption, -1},
    {539, "Form1", "DeleteFolder1", TextTarget::Caption, -1},
    {540, "Form1", "AddtoSpamlist1", TextTarget::Caption, -1},
    {544, "Form1", "ListView3", TextTarget::Column, 0},
    {545, "Form1", "ListView3", TextTarget::Column, 3},
    {546, "Form1", "ListView3", TextTarget::Column, 4},
    {547, "Form1", "ListView3", TextTarget::Column, 5},
    {548, "Form1", "ListView3", TextTarget::Column, 6},
    {549, "Form1", "ListView3", TextTarget::Column, 7},
    {640, "Form1", "Checkallaccounts1", TextTarget::Caption, -1},
    {652, "Form1", "ListView3", TextTarget::Column, 9},
    {701, "Form1", "ViewSource1", TextTarget::Caption, -1},
    {704, "Form1", "ListView3", TextTarget::Column, 1},
    {754, "Form1", "Deleteallattachmentsinthisfolder1", TextTarget::Caption, -1},
    {756, "Form1", "Special1", TextTarget::Caption, -1},
    {757, "Form1", "Copymailaddress1", TextTarget::Caption, -1},
    {758, "Form1", "Copyname1", TextTarget::Caption, -1},
    {759, "Form1", "Visitdomain1", TextTarget::Caption, -1},
    {772, "Form1", "Calendar1", TextTarget::Caption, -1},
    {772, "Form1", "Calendar2", TextTarget::Caption, -1},
    {772, "Form1", "TntToolButton1", TextTarget::Hint, -1},
    {775, "Form1", "PIM1", TextTarget::Caption, -1},
    {788, "Form1", "Stats1", TextTarget::Caption, -1},
    {803, "Form1", "FailureReport1", TextTarget::Caption, -1},
    {804, "Form1", "ShowContacts1", TextTarget::Caption, -1},
    {149, "Form2", "CheckBox34", TextTarget::Caption, -1},
    {150, "Form2", "Label71", TextTarget::Caption, -1},
    {158, "Form2", "CheckBox31", TextTarget::Caption, -1},
    {159, "Form2", "CheckBox32", TextTarget::Caption, -1},
    {171, "Form2", "TntLabel4", TextTarget::Caption, -1},
    {178, "Form2", "CheckBox1", TextTarget::Caption, -1},
    {179, "Form2", "CheckBox2", TextTarget::Caption, -1},
    {185, "Form2", "Label70", TextTarget::Caption, -1},
    {187, "Form2", "CheckBox30", TextTarget::Caption, -1},
    {189, "Form2", "CopyAccount1", TextTarget::Caption, -1},
    {190, "Form2", "Label69", TextTarget::Caption, -1},
    {192, "Form2", "NewAccount1", TextTarget::Caption, -1},
    {193, "Form2", "DeleteAccount1", TextTarget::Caption, -1},
    {206, "Form2", "Label68", TextTarget::Caption, -1},
    {207, "Form2", "CheckBox16", TextTarget::Caption, -1},
    {212, "Form2", "BitBtn22", TextTarget::Caption, -1},
    {213, "Form2", "CheckBox28", TextTarget::Caption, -1},
    {266, "Form2", "Label20", TextTarget::Caption, -1},
    {267, "Form2", "Label58", TextTarget::Caption, -1},
    {268, "Form2", "Label26", TextTarget::Caption, -1},
    {269, "Form2", "Label32", TextTarget::Caption, -1},
    {270, "Form2", "Label46", TextTarget::Caption, -1},
    {271, "Form2", "Label54", TextTarget::Caption, -1},
    {272, "Form2", "Label55", TextTarget::Caption, -1},
    {273, "Form2", "Label57", TextTarget::Caption, -1},
    {274, "Form2", "CheckBox26", TextTarget::Caption, -1},
    {275, "Form2", "CheckBox27", TextTarget::Caption, -1},
    {285, "Form2", "", TextTarget::WindowCaption, -1},
    {315, "Form2", "CheckBox25", TextTarget::Caption, -1},
    {317, "Form2", "Delete1", TextTarget::Caption, -1},
    {317, "Form2", "Delete6", TextTarget::Caption, -1},
    {318, "Form2", "Label56", TextTarget::Caption, -1},
    {319, "Form2", "Label53", TextTarget::Caption, -1},
    {320, "Form2", "BitBtn17", TextTarget::Caption, -1},
    {322, "Form2", "Label51", TextTarget::Caption, -1},
    {323, "Form2", "Label52", TextTarget::Caption, -1},
    {346, "Form2", "CheckBox11", TextTarget::Caption, -1},
    {347, "Form2", "Button12", TextTarget::Caption, -1},
    {348, "Form2", "Button11", TextTarget::Caption, -1},
    {349, "Form2", "BitBtn13", TextTarget::Caption, -1},
    {369, "Form2", "Label33", TextTarget::Caption, -1},
    {370, "Form2", "Label34", TextTarget::Caption, -1},
    {371, "Form2", "Label39", TextTarget::Caption, -1},
    {372, "Form2", "Label29", TextTarget::Caption, -1},
    {373, "Form2", "Label30", TextTarget::Caption, -1},
    {374, "Form2", "Label31", TextTarget::Caption, -1},
    {375, "Form2", "Label40", TextTarget::Caption, -1},
    {376, "Form2", "Label36", TextTarget::Caption, -1},
    {377, "Form2", "Label37", TextTarget::Caption, -1},
    {378, "Form2", "Label38", TextTarget::Caption, -1},
    {379, "Form2", "Label35", TextTarget::Caption, -1},
    {380, "Form2", "Label41", TextTarget::Caption, -1},
    {381, "Form2", "Label42", TextTarget::Caption, -1},
    {382, "Form2", "Label43", TextTarget::Caption, -1},
    {383, "Form2", "Label44", TextTarget::Caption, -1},
    {384, "Form2", "Label45", TextTarget::Caption, -1},
    {392, "Form2", "Label23", TextTarget::Caption, -1},
    {394, "Form2", "Lschen1", TextTarget::Caption, -1},
    {449, "Form2", "CheckBox22", TextTarget::Caption, -1},
    {450, "Form2", "CheckBox21", TextTarget::Caption, -1},
    {451, "Form2", "CheckBox20", TextTarget::Caption, -1},
    {452, "Form2", "Label22", TextTarget::Caption, -1},
    {469, "Form2", "CheckBox18", TextTarget::Caption, -1},
    {470, "Form2", "Label21", TextTarget::Caption, -1},
    {471, "Form2", "CheckBox17", TextTarget::Caption, -1},
    {472, "Form2", "CheckBox29", TextTarget::Caption, -1},
    {473, "Form2", "CheckBox14", TextTarget::Caption, -1},
    {501, "Form2", "Label11", TextTarget::Caption, -1},
    {541, "Form2", "Delete2", TextTarget::Caption, -1},
    {542, "Form2", "Label18", TextTarget::Caption, -1},
    {543, "Form2", "Button9", TextTarget::Caption, -1},
    {551, "Form2", "Label12", TextTarget::Caption, -1},
    {552, "Form2", "CheckBox6", TextTarget::Caption, -1},
    {553, "Form2", "CheckBox4", TextTarget::Caption, -1},
    {554, "Form2", "CheckBox3", TextTarget::Caption, -1},
    {557, "Form2", "Label17", TextTarget::Caption, -1},
    {565, "Form2", "CheckBox9", TextTarget::Caption, -1},
    {566, "Form2", "CheckBox10", TextTarget::Caption, -1},
    {573, "Form2", "Button3", TextTarget::Caption, -1},
    {574, "Form2", "Button4", TextTarget::Caption, -1},
    {575, "Form2", "Button5", TextTarget::Caption, -1},
    {576, "Form2", "Button1", TextTarget::Caption, -1},
    {577, "Form2", "Button2", TextTarget::Caption, -1},
    {578, "Form2", "Button7", TextTarget::Caption, -1},
    {579, "Form2", "Button8", TextTarget::Caption, -1},
    {580, "Form2", "Button6", TextTarget::Caption, -1},
    {582, "Form2", "BitBtn8", TextTarget::Caption, -1},
    {647, "Form2", "Label19", TextTarget::Caption, -1},
    {648, "Form2", "Label64", TextTarget::Caption, -1},
    {649, "Form2", "Delete3", TextTarget::Caption, -1},
    {649, "Form2", "Delete4", TextTarget::Caption, -1},
    {650, "Form2", "Add1", TextTarget::Caption, -1},
    {650, "Form2", "Add2", TextTarget::Caption, -1},
    {653, "Form2", "CheckBox33", TextTarget::Caption, -1},
    {654, "Form2", "BitBtn2", TextTarget::Caption, -1},
    {657, "Form2", "CheckBox35", TextTarget::Caption, -1},
    {658, "Form2", "CheckBox36", TextTarget::Caption, -1},
    {660, "Form2", "CheckBox38", TextTarget::Caption, -1},
    {668, "Form2", "CheckBox39", TextTarget::Caption, -1},
    {674, "Form2", "CheckBox40", TextTarget::Caption, -1},
    {675, "Form2", "RadioGroup3", TextTarget::Caption, -1},
    {676, "Form2", "RadioGroup3", TextTarget::Item, 0},
    {677, "Form2", "RadioGroup3", TextTarget::Item, 1},
    {680, "Form2", "Label72", TextTarget::Caption, -1},
    {686, "Form2", "CheckBox41", TextTarget::Caption, -1},
    {687, "Form2", "Label73", TextTarget::Caption, -1},
    {690, "Form2", "RadioGroup4", TextTarget::Caption, -1},
    {691, "Form2", "CheckBox42", TextTarget::Caption, -1},
    {692, "Form2", "Button13", TextTarget::Caption, -1},
    {693, "Form2", "Button14", TextTarget::Caption, -1},
    {698, "Form2", "CheckBox19", TextTarget::Caption, -1},
    {703, "Form2", "CheckBox43", TextTarget::Caption, -1},
    {730, "Form2", "RadioGroup3", TextTarget::Item, 2},
    {752, "Form2", "CheckBox8", TextTarget::Caption, -1},
    {760, "Form2", "Button15", TextTarget::Caption, -1},
    {799, "Form2", "TntLabel1", TextTarget::Caption, -1},
    {800, "Form2", "TntLabel2", TextTarget::Caption, -1},
    {801, "Form2", "TntLabel3", TextTarget::Caption, -1},
    {165, "Form28", "", TextTarget::WindowCaption, -1},
    {191, "Form28", "CheckBox24", TextTarget::Caption, -1},
    {221, "Form28", "TabSheet8", TextTarget::Caption, -1},
    {222, "Form28", "TabSheet10", TextTarget::Caption, -1},
    {223, "Form28", "TabSheet11", TextTarget::Caption, -1},
    {224, "Form28", "TabSheet12", TextTarget::Caption, -1},
    {225, "Form28", "Label61", TextTarget::Caption, -1},
    {226, "Form28", "Label60", TextTarget::Caption, -1},
    {227, "Form28", "Label59", TextTarget::Caption, -1},
    {228, "Form28", "Label62", TextTarget::Caption, -1},
    {229, "Form28", "Label63", TextTarget::Caption, -1},
    {230, "Form28", "Button10", TextTarget::Caption, -1},
    {345, "Form28", "Label9", TextTarget::Caption, -1},
    {366, "Form28", "CheckBox23", TextTarget::Caption, -1},
    {367, "Form28", "Label49", TextTarget::Caption, -1},
    {423, "Form28", "CheckBox15", TextTarget::Caption, -1},
    {502, "Form28", "Label1", TextTarget::Caption, -1},
    {503, "Form28", "CheckBox12", TextTarget::Caption, -1},
    {558, "Form28", "Label4", TextTarget::Caption, -1},
    {559, "Form28", "Label5", TextTarget::Caption, -1},
    {560, "Form28", "Label8", TextTarget::Caption, -1},
    {561, "Form28", "Label14", TextTarget::Caption, -1},
    {562, "Form28", "Label3", TextTarget::Caption, -1},
    {563, "Form28", "CheckBox1", TextTarget::Caption, -1},
    {567, "Form28", "CheckBox2", TextTarget::Caption, -1},
    {569, "Form28", "Label13", TextTarget::Caption, -1},
    {570, "Form28", "Label2", TextTarget::Caption, -1},
    {571, "Form28", "CheckBox5", TextTarget::Caption, -1},
    {581, "Form28", "BitBtn1", TextTarget::Caption, -1},
    {708, "Form28", "Label67", TextTarget::Caption, -1},
    {731, "Form28", "CheckBox7", TextTarget::Caption, -1},
    {732, "Form28", "Label16", TextTarget::Caption, -1},
    {798, "Form28", "TntTabSheet2", TextTarget::Caption, -1},
    {148, "Form7", "CheckBox5", TextTarget::Caption, -1},
    {235, "Form7", "CheckBox4", TextTarget::Caption, -1},
    {288, "Form7", "", TextTarget::WindowCaption, -1},
    {307, "Form7", "CheckBox3", TextTarget::Caption, -1},
    {309, "Form7", "BitBtn1", TextTarget::Caption, -1},
    {310, "Form7", "BitBtn2", TextTarget::Caption, -1},
    {311, "Form7", "Label1", TextTarget::Caption, -1},
    {312, "Form7", "Label2", TextTarget::Caption, -1},
    {313, "Form7", "CheckBox1", TextTarget::Caption, -1},
    {314, "Form7", "CheckBox2", TextTarget::Caption, -1},
    {661, "Form7", "CheckBox6", TextTarget::Caption, -1},
    {287, "Form6", "", TextTarget::WindowCaption, -1},
    {388, "Form6", "CheckBox1", TextTarget::Caption, -1},
    {289, "Form8", "", TextTarget::WindowCaption, -1},
    {290, "Form9", "", TextTarget::WindowCaption, -1},
    {176, "Form10", "Saveaseml1", TextTarget::Caption, -1},
    {177, "Form10", "Saveashtml1", TextTarget::Caption, -1},
    {281, "Form10", "", TextTarget::WindowCaption, -1},
    {305, "Form10", "Deletefromspamlist1", TextTarget::Caption, -1},
    {368, "Form10", "Label2", TextTarget::Caption, -1},
    {475, "Form10", "ListView2", TextTarget::Column, 0},
    {476, "Form10", "ListView2", TextTarget::Column, 1},
    {477, "Form10", "ListView2", TextTarget::Column, 2},
    {478, "Form10", "ListView2", TextTarget::Column, 3},
    {479, "Form10", "ListView2", TextTarget::Column, 4},
    {480, "Form10", "ListView2", TextTarget::Column, 5},
    {481, "Form10", "ListView2", TextTarget::Column, 6},
    {527, "Form10", "Sendagain1", TextTarget::Caption, -1},
    {528, "Form10", "Reply1", TextTarget::Caption, -1},
    {529, "Form10", "Forward1", TextTarget::Caption, -1},
    {534, "Form10", "MoveTo1", TextTarget::Caption, -1},
    {535, "Form10", "Addtocontacts1", TextTarget::Caption, -1},
    {540, "Form10", "AddtoSpamlist1", TextTarget::Caption, -1},
    {592, "Form10", "Label1", TextTarget::Caption, -1},
    {593, "Form10", "CheckBox1", TextTarget::Caption, -1},
    {594, "Form10", "Button1", TextTarget::Caption, -1},
    {161, "Form21", "", TextTarget::WindowCaption, -1},
    {162, "Form21", "BitBtn2", TextTarget::Caption, -1},
    {163, "Form21", "BitBtn1", TextTarget::Caption, -1},
    {164, "Form21", "CheckBox1", TextTarget::Caption, -1},
    {702, "Form23", "Button1", TextTarget::Caption, -1},
    {154, "Form5", "eMail1", TextTarget::Caption, -1},
    {280, "Form5", "", TextTarget::WindowCaption, -1},
    {297, "Form5", "DeleteAccount1", TextTarget::Caption, -1},
    {304, "Form5", "BitBtn1", TextTarget::Caption, -1},
    {419, "Form5", "ListView1", TextTarget::Column, 0},
    {420, "Form5", "ListView1", TextTarget::Column, 1},
    {421, "Form5", "ListView1", TextTarget::Column, 4},
    {422, "Form5", "ListView1", TextTarget::Column, 5},
    {460, "Form5", "ListView1", TextTarget::ColumnDropLast, 2},
    {464, "Form5", "ListView1", TextTarget::ColumnDropLast, 3},
    {504, "Form5", "BitBtn2", TextTarget::Caption, -1},
    {795, "Form5", "Changecontacts1", TextTarget::Caption, -1},
    {280, "Form22", "", TextTarget::WindowCaption, -1},
    {304, "Form22", "BitBtn3", TextTarget::Caption, -1},
    {465, "Form22", "Label2", TextTarget::Caption, -1},
    {466, "Form22", "Label10", TextTarget::Caption, -1},
    {467, "Form22", "Label11", TextTarget::Caption, -1},
    {468, "Form22", "Label12", TextTarget::Caption, -1},
    {504, "Form22", "BitBtn2", TextTarget::Caption, -1},
    {505, "Form22", "Label9", TextTarget::Caption, -1},
    {584, "Form22", "Label8", TextTarget::Caption, -1},
    {585, "Form22", "Label3", TextTarget::Caption, -1},
    {586, "Form22", "Label4", TextTarget::Caption, -1},
    {587, "Form22", "Label5", TextTarget::Caption, -1},
    {588, "Form22", "Label6", TextTarget::Caption, -1},
    {589, "Form22", "Label7", TextTarget::Caption, -1},
    {590, "Form22", "Label1", TextTarget::Caption, -1},
    {591, "Form22", "BitBtn1", TextTarget::Caption, -1},
    {286, "Form4", "", TextTarget::WindowCaption, -1},
    {583, "Form4", "Button1", TextTarget::Caption, -1},
    {694, "Form4", "ListView1", TextTarget::Column, 0},
    {695, "Form4", "ListView1", TextTarget::Column, 1},
    {696, "Form4", "ListView1", TextTarget::Column, 2},
    {697, "Form4", "ListView1", TextTarget::Column, 3},
    {282, "Form11", "", TextTarget::WindowCaption, -1},
    {365, "Form11", "BitBtn1", TextTarget::Caption, -1},
    {595, "Form11", "Label2", TextTarget::Caption, -1},
    {596, "Form11", "Label1", TextTarget::Caption, -1},
    {597, "Form11", "Button1", TextTarget::Caption, -1},
    {283, "Form12", "", TextTarget::WindowCaption, -1},
    {474, "Form12", "ListView1", TextTarget::Column, 0},
    {598, "Form12", "ListView1", TextTarget::Column, 1},
    {599, "Form12", "Button1", TextTarget::Caption, -1},
    {600, "Form12", "Button2", TextTarget::Caption, -1},
    {601, "Form12", "Button3", TextTarget::Caption, -1},
    {163, "Form15", "BitBtn2", TextTarget::Caption, -1},
    {284, "Form15", "", TextTarget::WindowCaption, -1},
    {395, "Form15", "Lschen1", TextTarget::Caption, -1},
    {404, "Form15", "BitBtn1", TextTarget::Caption, -1},
    {405, "Form15", "ListView1", TextTarget::Column, 3},
    {406, "Form15", "ListView1", TextTarget::Column, 4},
    {407, "Form15", "ListView1", TextTarget::Column, 5},
    {408, "Form15", "ListView1", TextTarget::Column, 6},
    {712, "Form15", "ListView1", TextTarget::Column, 0},
    {713, "Form15", "ListView1", TextTarget::Column, 1},
    {714, "Form15", "ListView1", TextTarget::Column, 2},
    {721, "Form15", "Open1", TextTarget::Caption, -1},
    {722, "Form15", "Up1", TextTarget::Caption, -1},
    {723, "Form15", "Down1", TextTarget::Caption, -1},
    {163, "Form24", "BitBtn2", TextTarget::Caption, -1},
    {396, "Form24", "Label1", TextTarget::Caption, -1},
    {403, "Form24", "Label2", TextTarget::Caption, -1},
    {715, "Form24", "Label3", TextTarget::Caption, -1},
    {724, "Form24", "BitBtn1", TextTarget::Caption, -1},
    {788, "Form16", "", TextTarget::WindowCaption, -1},
    {188, "Form17", "", TextTarget::WindowCaption, -1},
    {156, "Form18", "Deleteall1", TextTarget::Caption, -1},
    {770, "Form18", "Delete1", TextTarget::Caption, -1},
    {770, "Form18", "DeleteItem1", TextTarget::Caption, -1},
    {772, "Form18", "", TextTarget::WindowCaption, -1},
    {790, "Form18", "RadioGroup1", TextTarget::Caption, -1},
    {762, "Form19", "Label1", TextTarget::Caption, -1},
    {763, "Form19", "Label2", TextTarget::Caption, -1},
    {764, "Form19", "Label3", TextTarget::Caption, -1},
    {765, "Form19", "Label4", TextTarget::Caption, -1},
    {767, "Form19", "BitBtn1", TextTarget::Caption, -1},
    {773, "Form19", "", TextTarget::WindowCaption, -1},
    {794, "Form19", "CheckBox1", TextTarget::Caption, -1},
    {317, "Form20", "Delete1", TextTarget::Caption, -1},
    {762, "Form20", "TntListView1", TextTarget::Column, 0},
    {763, "Form20", "TntListView1", TextTarget::Column, 1},
    {764, "Form20", "TntListView1", TextTarget::Column, 2},
    {765, "Form20", "TntListView1", TextTarget::Column, 3},
    {772, "Form20", "", TextTarget::WindowCaption, -1},
    {308, "Form25", "", TextTarget::WindowCaption, -1},
    {310, "Form25", "Button2", TextTarget::Caption, -1},
    {744, "Form25", "Label1", TextTarget::Caption, -1},
    {745, "Form25", "Label2", TextTarget::Caption, -1},
    {771, "Form27", "Button1", TextTarget::Caption, -1},
    {774, "Form27", "", TextTarget::WindowCaption, -1},
    {198, "NFForm", "", TextTarget::WindowCaption, -1},
    {203, "NFForm", "Refresh1", TextTarget::Caption, -1},
    {649, "NFForm", "Delete1", TextTarget::Caption, -1},
    {650, "NFForm", "Add1", TextTarget::Caption, -1},
    {746, "NFForm", "CheckBox1", TextTarget::Caption, -1},
    {291, "emPrw", "", TextTarget::WindowCaption, -1},
    {298, "emPrw", "ListView2", TextTarget::Column, 0},
    {299, "emPrw", "ListView2", TextTarget::Column, 1},
    {300, "emPrw", "ListView2", TextTarget::Column, 4},
    {301, "emPrw", "ListView2", TextTarget::Column, 5},
    {302, "emPrw", "ListView2", TextTarget::Column, 6},
    {303, "emPrw", "ListView2", TextTarget::Column, 7},
    {310, "emPrw", "BitBtn2", TextTarget::Caption, -1},
    {424, "emPrw", "BitBtn1", TextTarget::Caption, -1},
    {528, "emPrw", "Replay1", TextTarget::Caption, -1},
    {662, "emPrw", "Invertselection1", TextTarget::Caption, -1},
    {663, "emPrw", "Invertselectiondelete1", TextTarget::Caption, -1},
    {664, "emPrw", "oogledownload1", TextTarget::Caption, -1},
    {665, "emPrw", "oogledelete1", TextTarget::Caption, -1},
    {666, "emPrw", "ListView2", TextTarget::Column, 2},
    {667, "emPrw", "ListView2", TextTarget::Column, 3},
    {292, "IMContacts", "", TextTarget::WindowCaption, -1},
    {428, "IMContacts", "Button1", TextTarget::Caption, -1},
    {429, "IMContacts", "Button2", TextTarget::Caption, -1},
    {430, "IMContacts", "Label1", TextTarget::Caption, -1},
    {431, "IMContacts", "Label14", TextTarget::Caption, -1},
    {432, "IMContacts", "Label2", TextTarget::Caption, -1},
    {433, "IMContacts", "Label3", TextTarget::Caption, -1},
    {434, "IMContacts", "Label4", TextTarget::Caption, -1},
    {435, "IMContacts", "Label5", TextTarget::Caption, -1},
    {436, "IMContacts", "Label6", TextTarget::Caption, -1},
    {437, "IMContacts", "Label7", TextTarget::Caption, -1},
    {438, "IMContacts", "Label8", TextTarget::Caption, -1},
    {439, "IMContacts", "Label9", TextTarget::Caption, -1},
    {440, "IMContacts", "Label10", TextTarget::Caption, -1},
    {441, "IMContacts", "Label11", TextTarget::Caption, -1},
    {442, "IMContacts", "Label12", TextTarget::Caption, -1},
    {443, "IMContacts", "Label13", TextTarget::Caption, -1},
    // The editor made at start-up.
    {413, "VEditor", "SpeedButton1", T::Caption, -1},
};

const WindowTextRow kViewerRows[] = {
    {0, "VViewer", "Copy2", T::Caption, -1},
    {4, "VViewer", "", T::WindowCaption, -1},
    {5, "VViewer", "CheckBox3", T::Caption, -1},
    {6, "VViewer", "Label1", T::Caption, -1},
    {7, "VViewer", "Label3", T::Caption, -1},
    {8, "VViewer", "Label5", T::Caption, -1},
    {9, "VViewer", "Label4", T::Caption, -1},
    {11, "VViewer", "Save1", T::Caption, -1},
    {12, "VViewer", "Execute1", T::Caption, -1},
    {489, "VViewer", "ToolButton1", T::Hint, -1},
    {490, "VViewer", "ToolButton2", T::Hint, -1},
    {491, "VViewer", "ToolButton3", T::Hint, -1},
    {492, "VViewer", "ToolButton4", T::Hint, -1},
    {493, "VViewer", "ToolButton5", T::Hint, -1},
    {495, "VViewer", "ToolButton9", T::Hint, -1},
    {338, "VViewer", "ToolButton6", T::Hint, -1},
    {342, "VViewer", "ToolButton10", T::Hint, -1},
};

// The editor's rows; line 34 is the first entry of its menu bar "MainMenu1".
const WindowTextRow kEditorRows[] = {
    {13, "VEditor", "SpeedButton5", T::Caption, -1},
    {14, "VEditor", "ToolButton4", T::Caption, -1},
    {15, "VEditor", "CheckBox1", T::Caption, -1},
    {16, "VEditor", "Label1", T::Caption, -1},
    {17, "VEditor", "Label5", T::Caption, -1},
    {18, "VEditor", "Button1", T::Caption, -1},
    {19, "VEditor", "button2", T::Caption, -1},
    {20, "VEditor", "Button3", T::Caption, -1},
    {21, "VEditor", "Button4", T::Caption, -1},
    {22, "VEditor", "SpeedButton3", T::Caption, -1},
    {158, "VEditor", "Zipattachments1", T::Caption, -1},
    {28, "VEditor", "FileExitItem", T::Caption, -1},
    {33, "VEditor", "Group1", T::Caption, -1},
    {34, "VEditor", "MainMenu1", T::Item, 0},
    {54, "VEditor", "SpeedButton1", T::Caption, -1},
    {55, "VEditor", "SpeedButton4", T::Caption, -1},
    {56, "VEditor", "Send1", T::Caption, -1},
    {57, "VEditor", "SaveinToSend1", T::Caption, -1},
    {58, "VEditor", "Readingconfirmation1", T::Caption, -1},
    {705, "VEditor", "Options1", T::Caption, -1},
    {802, "VEditor", "Morestylingoptionsentershiftenter1", T::Caption, -1},
    {37, "VEditor", "BoldButton", T::Hint, -1},
    {39, "VEditor", "ToolButton2", T::Hint, -1},
    {42, "VEditor", "FontName", T::Hint, -1},
    {44, "VEditor", "ItalicButton", T::Hint, -1},
    {45, "VEditor", "ToolButton1", T::Hint, -1},
    {49, "VEditor", "ToolButton5", T::Hint, -1},
    {52, "VEditor", "UnderlineButton", T::Hint, -1},
    {748, "VEditor", "ToolButton3", T::Hint, -1},
    {749, "VEditor", "ToolButton6", T::Hint, -1},
    {750, "VEditor", "ToolButton7", T::Hint, -1},
    {751, "VEditor", "ToolButton8", T::Hint, -1},
};

const WindowTextRow kPasswordRows[] = {
    {630, "Form6", "CheckBox1", T::Caption, -1},
    {631, "Form6", "", T::WindowCaption, -1},
};

// Copies the rows whose line number is not in `lines`, in their old order. The test looks at the
// line number alone, so each row that uses a listed line goes, whatever its component, and a
// number that no row uses changes nothing. An empty `lines` gives a full copy. Of the 32 editor
// rows, {42} leaves 31 and {42, 705, 802} leaves 29.
QList<WindowTextRow> Without(std::span<const WindowTextRow> rows, std::initializer_list<int> lines)
{
    QList<WindowTextRow> out;
    // The search through `lines` is linear, which is enough for lists of one or three numbers and
    // a result that is built once.
    for (const WindowTextRow& row : rows)
        if (std::find(lines.begin(), lines.end(), row.line) == lines.end())
            out.append(row);
    return out;
}

// Both ends count: Range(453, 459) gives the seven numbers from 453 to 459. When `last` is below
// `first`, the loop does not start and the list stays empty.
QList<int> Range(int first, int last)
{
    QList<int> out;
    for (int i = first; i <= last; ++i)
        out.append(i);
    return out;
}

}  // namespace

std::span<const WindowTextRow> WindowTextRows(TextGroup group)
{
    // Filtered once, at the first call for whichever group, and kept from then on. The static is
    // needed: a span over a temporary list would point to freed memory as soon as the function
    // returned. C++ lets one thread do the first initialisation while others wait, so simultaneous
    // first calls do not build the list twice. The row dropped here is the hint of FontName.
    static const QList<WindowTextRow> allEditors = Without(kEditorRows, {42});
    // Drops two captions more than the list above: Options1 (705) and
    // Morestylingoptionsentershiftenter1 (802). Rows are matched by number, so if one of them gets
    // a new line number in kEditorRows, the number has to change here as well, or the row comes
    // back into this group without an error.
    static const QList<WindowTextRow> startupEditor = Without(kEditorRows, {42, 705, 802});
    // There is no default case, so a compiler that checks switches over an enum can warn when a
    // new TextGroup value has no case here.
    switch (group) {
    // A span takes the length of a fixed array from its type, so rows added to a table are picked
    // up with no count to update.
    case TextGroup::Windows: return kWindowRows;
    case TextGroup::Viewer: return kViewerRows;
    case TextGroup::Editor: return kEditorRows;
    // The size is cast because QList counts in a signed type, and a braced span does not accept
    // the silent change to an unsigned one. constData() reads the list's buffer in place, so the
    // view refers to the static list itself.
    case TextGroup::AllEditors: return {allEditors.constData(), size_t(allEditors.size())};
    case TextGroup::StartupEditor: return {startupEditor.constData(), size_t(startupEditor.size())};
    case TextGroup::PasswordForm: return kPasswordRows;
    }
    // Reached when `group` holds a value outside the cases above. The empty view makes a loop over
    // the rows do nothing.
    return {};
}

// An entry names a window and a control and tells where the items of the control come from. With
// ItemSource::Lines the language lines are listed in the entry; the two filter sources leave that
// list empty and ItemListTexts works the lines out. The reference is to one static list, so it
// stays valid after the call and later calls build nothing.
const QList<ItemListRow>& ItemListRows()
{
    // The order of the numbers is the order of the items, not a sorted one: RadioGroup1 of Form18
    // takes 792 before 791, and ComboBox5 of Form24 starts with 720 and goes back to 716. Sorting
    // them would change which text stands at which position. The lines of RadioGroup3, 676, 677
    // and 730, also stand in kWindowRows as its items 0, 1 and 2, so a change in one place has to
    // be repeated in the other.
    static const QList<ItemListRow> rows = {
        {"Form2", "RadioGroup3", ItemSource::Lines, {676, 677, 730}, true, false},
        {"Form2", "RadioGroup4", ItemSource::Lines, {681, 682, 683, 684, 685}, false, false},
        {"Form18", "RadioGroup1", ItemSource::Lines, {792, 791}, false, false},
        {"Form22", "ComboBox1", ItemSource::Lines, Range(453, 459), false, false},
        {"Form19", "ComboBox1", ItemSource::Lines, {766, 768, 769, 789}, false, true},
        {"Form24", "ComboBox5", ItemSource::Lines, {720, 716, 717, 753}, false, true},
        {"Form24", "ComboBox1", ItemSource::FilterConditions, {}, false, false},
        {"Form24", "ComboBox2", ItemSource::FilterActions, {}, false, false},
    };
    return rows;
}

// Each entry pairs one line number with the ordered line numbers below it: three groups with five,
// eight and six lines. None of these numbers has a row in the window tables or a place in the item
// lists, so this layout is the one place here that ties them to a position. Like the item lists,
// it is built at the first call and returned by reference.
const QList<OptionsTreeNode>& OptionsTreeLayout()
{
    static const QList<OptionsTreeNode> layout = {
        {166, {797, 643, 644, 796, 172}},
        {168, {645, 175, 646, 167, 688, 689, 170, 174}},
        {169, {669, 670, 671, 793, 169, 672}},
    };
    return layout;
}

// Fetches the text for one row and adjusts it to the target. Putting it into the component is left
// to the caller, so the window, component and index of the row play no part here. `languageLines`
// has to follow the same numbering as the tables, because the row's number is the only link
// between a control and its text.
QString RowText(const WindowTextRow& row, const QStringList& languageLines)
{
    QString text = LanguageLine(languageLines, row.line);
    if (row.target == TextTarget::ColumnDropLast)
        text.chop(1);
    return text;
}

// The texts come back in item order, one for each line number, so position i of the result is item
// i of the control. Nothing is skipped or merged, which keeps the positions right even when a line
// yields an empty text or two lines yield the same one.
QStringList ItemListTexts(const ItemListRow& row, const QStringList& languageLines)
{
    // A working copy, since the branches below add to the list while `row` is constant and may
    // belong to the shared static table. For ItemSource::Lines neither branch runs and the numbers
    // pass through as listed.
    QList<int> lines = row.lines;
    // Kinds run from 0 to kFilterConditionKinds - 1, and the table gives this entry no lines of
    // its own, so an item's position equals its condition kind. Lines listed in such an entry
    // would come first and shift the kinds: with two of them, kind 0 would be item 2.
    if (row.source == ItemSource::FilterConditions)
        for (int kind = 0; kind < kFilterConditionKinds; ++kind)
            lines.append(FilterConditionLanguageLine(kind));
    // Works like the conditions, with the action kind as the item position. The number of items
    // follows kFilterActionKinds, so a raised count makes the list longer without a change to the
    // table.
    if (row.source == ItemSource::FilterActions)
        for (int kind = 0; kind < kFilterActionKinds; ++kind)
            lines.append(FilterActionLanguageLine(kind));
    QStringList texts;
    // Whatever the source was, the lookup is the same LanguageLine call that RowText uses, so a
    // line number means the same text in an item list as in a window row.
    for (int line : lines)
        texts.append(LanguageLine(languageLines, line));
    return texts;
}

// Gives the distinct names of the windows that have text rows or item lists, in a fixed order. The
// options tree is not visited, because its entries hold line numbers and no window name.
QStringList WindowsInTable()
{
    // A set, because a name turns up once for each row of its window, and some windows stand in
    // more than one group: Form6 is in both Windows and PasswordForm but has to come out once.
    QSet<QString> names;
    // AllEditors and StartupEditor are not in this list because their rows are cut from those of
    // Editor and can add no name. A new group with rows of its own has to be added here, or its
    // windows will be missing from the result.
    for (TextGroup group : {TextGroup::Windows, TextGroup::Viewer, TextGroup::Editor, TextGroup::PasswordForm})
        for (const WindowTextRow& row : WindowTextRows(group))
            names.insert(QString::fromLatin1(row.window));
    // The windows of the present item lists have rows in kWindowRows too, so this loop adds no new
    // name for now. It matters once a list is given to a window that has no text row.
    for (const ItemListRow& row : ItemListRows())
        names.insert(QString::fromLatin1(row.window));
    QStringList out(names.begin(), names.end());
    // QSet has no fixed order and can differ from run to run, so the names are sorted before they
    // leave. The order goes by character code: Form10 comes before Form2, and emPrw, with its
    // small first letter, comes after VViewer.
    out.sort();
    return out;
}

// Gives the path of a language's text file in the "Languages" folder below the program folder:
// "/app" and "English" lead to "/app/Languages/English.txt". An empty name, a refused name and a
// missing file all give the same empty string, so a caller tests for that before opening the file
// and cannot tell the causes apart.
QString LanguageFilePath(const QString& programFolder, const QString& languageName)
{
    // An empty folder has to stop here, because QDir takes an empty path as the current directory
    // and the search would go on there.
    if (programFolder.isEmpty() || languageName.isEmpty())
        return QString();
    // The ending is added to whatever comes in, so callers pass the bare language name.
    // "English.txt" would be looked up as "English.txt.txt".
    const QString fileName = languageName + QStringLiteral(".txt");
    // Only a plain name found among the folder's own files: nothing that walks out of it.
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || languageName == QStringLiteral(".") || languageName == QStringLiteral(".."))
        return QString();
    const QDir folder(QDir(programFolder).filePath(QStringLiteral("Languages")));
    // A folder that does not exist gives an empty listing and no error, so that case ends in the
    // empty result of the next test.
    const QStringList files = folder.entryList(QDir::Files);
    // The comparison is exact, including case: "english" does not match "English.txt", even on a
    // file system that ignores case.
    if (!files.contains(fileName))
        return QString();
    // The listing shows the folder as it was a moment ago, so the file is asked about once more
    // before its path is handed out.
    const QFileInfo info(folder.filePath(fileName));
    // filePath() keeps the form it was given: with a relative program folder the result is
    // relative too and depends on the working directory.
    return info.isFile() ? info.filePath() : QString();
}

// Lists the language names in the form LanguageFilePath takes, without folder or ending. A missing
// folder and one without text files both give an empty list.
QStringList AvailableLanguages(const QString& programFolder)
{
    const QDir folder(QDir(programFolder).filePath(QStringLiteral("Languages")));
    QStringList names;
    // QDir::Files leaves out a folder even if its name ends in ".txt", and QDir::Name sorts the
    // entries, so the result needs no sorting of its own. completeBaseName() cuts at the last dot:
    // "a.b.txt" gives "a.b", to which LanguageFilePath can add the ending again, while baseName()
    // would give "a" and lead to another file or none.
    for (const QFileInfo& info : folder.entryInfoList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        names.append(info.completeBaseName());
    return names;
}

}  // namespace vexo
