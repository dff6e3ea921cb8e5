/*
 * Describes three property pages as lists of controls, each page built once on the first call and
 * returned by reference. A typical row is a label() followed by the field it names, made by
 * control() or, when it offers choices, by dropList(). The label holds the field's id, which is
 * what links the two. The choices come from the arrays in config/ConfigRules.h, so the pages keep
 * no list texts of their own.
 */
#include "res/PageTemplates.h"

#include "config/ConfigRules.h"
#include "res/resource.h"

namespace {

// N is deduced from the array, so a choice added to the rules appears on the page without a change
// here. Order is kept: list entry i is array element i.
template <std::size_t N> QStringList entries(const std::array<const char*, N>& choices) {
    QStringList list;
    for (const char* choice : choices)
        list.append(QString::fromLatin1(choice));
    return list;
}

// The buddy is the id of the control that the label describes; 0 ties it to none. Labels all carry
// IDC_STATIC, so a label cannot be told from another by its id.
ControlTemplate label(const QString& text, QRect rect, int buddy) {
    ControlTemplate c;
    c.id = IDC_STATIC;
    c.kind = ControlKind::Label;
    c.rect = rect;
    c.text = text;
    c.buddy = buddy;
    return c;
}

// Fields not set here keep ControlTemplate's defaults.
ControlTemplate control(int id, ControlKind kind, QRect rect) {
    ControlTemplate c;
    c.id = id;
    c.kind = kind;
    c.rect = rect;
    return c;
}

// The rectangle's height must take in more than the closed box: Game Type runs from 21 to 21 + 60
// = 81, across the rows at 37, 52 and 67.
ControlTemplate dropList(int id, QRect rect, QStringList items, bool vscroll) {
    ControlTemplate c = control(id, ControlKind::DropList, rect);
    c.items = std::move(items);
    c.vscroll = vscroll;
    return c;
}

} // namespace

const DialogTemplate& GameSetupTemplate() {
    // Rectangles are x, y, width, height: the name field starts at 76 and is 136 wide, so it ends
    // at 212, 7 units inside the page's width of 219.
    static const DialogTemplate tmpl{
        IDD_PAGE1,
        QStringLiteral("Game Setup"),
        {219, 119},
        {
            label(QStringLiteral("Game Name"), {7, 7, 43, 12}, IDC_GAME_NAME),
            control(IDC_GAME_NAME, ControlKind::Edit, {76, 7, 136, 12}),
            label(QStringLiteral("Game Type"), {7, 22, 41, 12}, IDC_GAME_TYPE),
            dropList(IDC_GAME_TYPE, {76, 21, 136, 60}, entries(kGameTypeChoices), false),
            label(QStringLiteral("Mission Name"), {7, 37, 50, 12}, IDC_MISSION),
            dropList(IDC_MISSION, {76, 36, 136, 39}, entries(kMissionChoices), true),
            label(QStringLiteral("Max Players"), {7, 52, 44, 12}, IDC_MAX_PLAYERS),
            control(IDC_MAX_PLAYERS, ControlKind::Edit, {76, 52, 37, 12}),
            label(QStringLiteral("Kill Goal"), {7, 67, 41, 12}, IDC_KILL_GOAL),
            control(IDC_KILL_GOAL, ControlKind::Edit, {76, 67, 37, 12}),
            label(QStringLiteral("Time Limit"), {7, 82, 37, 12}, IDC_TIME_LIMIT),
            control(IDC_TIME_LIMIT, ControlKind::Edit, {76, 82, 37, 12}),
            label(QStringLiteral("Respawn Time"), {7, 97, 50, 12}, IDC_RESPAWN_TIME),
            control(IDC_RESPAWN_TIME, ControlKind::Edit, {76, 97, 37, 12}),
        },
    };
    return tmpl;
}

// Control ids are unique only within a page: 1017, 1018 and 1019 are user name, password and port
// here, but player limit, time limit and kill goal on Game Setup. A lookup by id must therefore
// stay on one page.
const DialogTemplate& NetworkParametersTemplate() {
    // Packets Per Second, at y 50, comes before the user name at y 20; sorting the rows by
    // position would change the tab order.
    static const DialogTemplate tmpl{
        IDD_PAGE2,
        QStringLiteral("Network Parameters"),
        {219, 119},
        {
            label(QStringLiteral("Connection Type"), {7, 7, 67, 12}, IDC_CONNECTION_TYPE),
            dropList(IDC_CONNECTION_TYPE, {84, 7, 128, 40}, entries(kConnectionChoices), true),
            label(QStringLiteral("Packets Per Second"), {7, 50, 65, 12}, IDC_PACKETS_PER_SECOND),
            control(IDC_PACKETS_PER_SECOND, ControlKind::Edit, {84, 49, 23, 14}),
            label(QStringLiteral("ZNO Username"), {7, 20, 65, 12}, IDC_ZNO_USERNAME),
            control(IDC_ZNO_USERNAME, ControlKind::Edit, {84, 21, 128, 12}),
            label(QStringLiteral("ZNO Password"), {7, 35, 65, 12}, IDC_ZNO_PASSWORD),
            control(IDC_ZNO_PASSWORD, ControlKind::PasswordEdit, {84, 35, 128, 12}),
            label(QStringLiteral("Host Port"), {7, 65, 65, 12}, IDC_HOST_PORT),
            control(IDC_HOST_PORT, ControlKind::Edit, {84, 65, 40, 14}),
        },
    };
    return tmpl;
}

const DialogTemplate& GameOptionsTemplate() {
    // The check boxes carry no text of their own, so the labels to their left name them. The
    // closing note has buddy 0 and starts at x 137, clear of the boxes, which end at 117 + 10 =
    // 127.
    static const DialogTemplate tmpl{
        IDD_PAGE3,
        QStringLiteral("Game Options"),
        {218, 119},
        {
            label(QStringLiteral("Use Rotational Velocity"), {7, 7, 96, 12}, IDC_USE_ROT_VEL),
            control(IDC_USE_ROT_VEL, ControlKind::CheckBox, {117, 7, 10, 13}),
            label(QStringLiteral("Bright Ships"), {7, 21, 96, 12}, IDC_BRIGHT_SHIPS),
            control(IDC_BRIGHT_SHIPS, ControlKind::CheckBox, {117, 20, 10, 13}),
            label(QStringLiteral("Accurate Weapon Collisions"), {7, 35, 96, 12},
                  IDC_ACCURATE_COLLISIONS),
            control(IDC_ACCURATE_COLLISIONS, ControlKind::CheckBox, {117, 35, 10, 12}),
            label(QStringLiteral("Use Autolag"), {7, 47, 96, 16}, IDC_USE_AUTOLAG),
            control(IDC_USE_AUTOLAG, ControlKind::CheckBox, {117, 48, 10, 15}),
            label(QStringLiteral("Transmit Ship Logos"), {7, 62, 96, 16}, IDC_TRANSMIT_SHIP_LOGOS),
            control(IDC_TRANSMIT_SHIP_LOGOS, ControlKind::CheckBox, {117, 63, 10, 15}),
            label(QStringLiteral("Use Smoothing"), {7, 78, 96, 15}, IDC_USE_SMOOTHING),
            control(IDC_USE_SMOOTHING, ControlKind::CheckBox, {117, 79, 10, 15}),
            label(QStringLiteral("Peer 2 Peer"), {7, 96, 96, 10}, IDC_PEER2PEER),
            control(IDC_PEER2PEER, ControlKind::CheckBox, {117, 96, 10, 11}),
            label(QStringLiteral("(Use in LAN only!)"), {137, 33, 74, 14}, 0),
        },
    };
    return tmpl;
}
