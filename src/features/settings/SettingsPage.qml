import QtQuick
import QtQuick.Controls.Basic
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Settings

// The settings page. A new view-model at every open: the page's own switches start on again.
Rectangle {
    id: page

    // The desktop shell gives a close action; a navigator that can go back gives the back button.
    property bool closable: false
    property bool canPop: false
    // The system's top inset, added to the header beside a back button.
    property real safeTop: 0
    readonly property alias viewModel: vm

    signal closeClicked()
    signal backClicked()

    color: AppTheme.pageBackground

    SettingsViewModel {
        id: vm

        closable: page.closable
        canPop: page.canPop
        onUpdateDialogRequested: updateDialog.createObject(page).open()
    }

    component IconButton: AbstractButton {
        id: button

        property string glyph
        property string tip

        implicitWidth: 40
        implicitHeight: 40
        text: tip
        display: AbstractButton.IconOnly
        focusPolicy: Qt.TabFocus
        Accessible.onPressAction: if (button.enabled) button.clicked()
        background: Rectangle {
            radius: 20
            color: button.hovered ? AppTheme.mutedFill : "transparent"

            FocusRing {
                anchors.fill: parent
                radius: parent.radius
                shown: button.visualFocus
            }
        }
        contentItem: Glyph {
            icon: button.glyph
            size: 20
            color: AppTheme.primaryText
        }
        PlainToolTip {
            visible: button.hovered
            label: button.tip
        }
    }

    component SettingsCard: Rectangle {
        id: card

        property string title
        default property alias rows: cardBody.data

        width: parent ? parent.width : 0
        height: column.implicitHeight
        radius: 14
        color: AppTheme.cardSurface
        border.width: 1
        border.color: AppTheme.divider

        Column {
            id: column

            width: parent.width
            topPadding: 14
            bottomPadding: 4

            PlainLabel {
                x: 16
                width: parent.width - 32
                text: card.title
                font.letterSpacing: 0.2
                textStyle: ({ pixelSize: 12, weight: 600, lineHeight: 1.3, color: AppTheme.secondaryText })
            }
            Column {
                id: cardBody

                width: parent.width
            }
        }
    }

    component SettingsTile: ItemDelegate {
        id: tile

        property string title
        property string subtitle
        property bool tappable: false
        default property alias trailing: trailingSlot.data
        // What the trailing view may take: the row less the widest word of the title and of
        // the subtitle, so that the texts wrap between words and never inside one.
        readonly property real trailingRoom: Math.max(0, availableWidth - 12
            - Math.max(TextFit.widestWord(title, titleLabel.font), TextFit.widestWord(subtitle, subtitleLabel.font)))

        width: parent ? parent.width : 0
        hoverEnabled: tappable
        // A tile that acts is reached by the keyboard; the others only hold a control.
        focusPolicy: tappable ? Qt.TabFocus : Qt.NoFocus
        Accessible.name: title
        Accessible.description: subtitle
        Accessible.onPressAction: if (tile.tappable) tile.clicked()
        leftPadding: 16
        rightPadding: 16
        topPadding: 12
        bottomPadding: 12
        background: Rectangle {
            color: tile.tappable && (tile.down || tile.hovered) ? AppTheme.mutedFill : "transparent"

            FocusRing {
                anchors.fill: parent
                shown: tile.visualFocus
            }
        }
        contentItem: Item {
            implicitHeight: Math.max(tileTexts.implicitHeight, trailingSlot.childrenRect.height)

            Column {
                id: tileTexts

                anchors.left: parent.left
                anchors.right: trailingSlot.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                // A proportional line height puts its extra space below the glyphs; half of the
                // last line's extra moves the glyphs onto the trailing view's centre.
                anchors.verticalCenterOffset: subtitleLabel.visible
                    ? (subtitleLabel.lineHeight - 1) * subtitleMetrics.height / 2
                    : (titleLabel.lineHeight - 1) * titleMetrics.height / 2
                spacing: 2

                PlainLabel {
                    id: titleLabel

                    objectName: "tileTitle"
                    width: parent.width
                    text: tile.title
                    wrapMode: Text.WordWrap
                    textStyle: ({ pixelSize: 14, weight: 400, lineHeight: 1.35, color: AppTheme.primaryText })
                }
                PlainLabel {
                    id: subtitleLabel

                    objectName: "tileSubtitle"
                    width: parent.width
                    visible: tile.subtitle.length > 0
                    text: tile.subtitle
                    wrapMode: Text.WordWrap
                    textStyle: ({ pixelSize: 12, weight: 400, lineHeight: 1.35, color: AppTheme.secondaryText })
                }
            }
            FontMetrics {
                id: titleMetrics

                font: titleLabel.font
            }
            FontMetrics {
                id: subtitleMetrics

                font: subtitleLabel.font
            }
            Item {
                id: trailingSlot

                objectName: "tileTrailing"

                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: childrenRect.width
                height: childrenRect.height
            }
        }
    }

    component SettingsDivider: Item {
        width: parent ? parent.width : 0
        height: 1

        Rectangle {
            x: 16
            width: parent.width - 32
            height: 1
            color: AppTheme.divider
        }
    }

    component Choice: ComboBox {
        id: combo

        // The most its tile leaves it.
        property real room: implicitWidth

        // As wide as its widest option (in the chosen entry's weight), so that none is cut,
        // where its tile has the room; else the shown choice is cut, and the open list still
        // shows every option whole, its right edge on the box's.
        implicitWidth: Math.max(120, optionWidths.implicitWidth + leftPadding + rightPadding
                                     + contentItem.leftPadding + contentItem.rightPadding)
        width: Math.min(implicitWidth, room)
        popup.width: implicitWidth
        popup.x: width - implicitWidth
        font.pixelSize: 13
        // The toolkit draws the arrows in this colour, a dark grey in both themes otherwise.
        palette.dark: AppTheme.secondaryText
        Column {
            id: optionWidths

            visible: false
            Repeater {
                model: combo.model
                PlainLabel {
                    required property string modelData

                    text: modelData
                    textStyle: ({ pixelSize: 13, weight: 600, lineHeight: 1.0, color: AppTheme.primaryText })
                }
            }
        }
        delegate: ItemDelegate {
            id: entry

            required property int index
            required property string modelData

            objectName: "choice_" + index
            width: combo.implicitWidth
            highlighted: combo.highlightedIndex === index
            Accessible.name: modelData
            contentItem: PlainLabel {
                text: entry.modelData
                elide: Text.ElideRight
                textStyle: ({ pixelSize: 13, weight: combo.currentIndex === entry.index ? 600 : 400,
                              lineHeight: 1.3, color: AppTheme.primaryText })
            }
            background: Rectangle {
                color: entry.highlighted ? AppTheme.mutedFill : AppTheme.cardSurface
            }
        }
        contentItem: PlainLabel {
            leftPadding: 10
            rightPadding: combo.indicator.width + 6
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            text: combo.displayText
            textStyle: ({ pixelSize: 13, weight: 400, lineHeight: 1.0, color: AppTheme.primaryText })
        }
        background: Rectangle {
            implicitHeight: 34
            radius: 8
            color: AppTheme.fieldFill
            border.width: combo.visualFocus ? 2 : 0.5
            border.color: combo.visualFocus ? AppTheme.accent : AppTheme.divider
        }
        popup.background: Rectangle {
            color: AppTheme.cardSurface
            radius: 8
            border.width: 0.5
            border.color: AppTheme.divider
        }
    }

    // One line each: no extra line space, which would lift the text off the row's centre.
    component Value: PlainLabel {
        textStyle: ({ pixelSize: 13, weight: 400, lineHeight: 1.0, color: AppTheme.secondaryText })
    }

    Column {
        id: header

        width: parent.width

        Item {
            objectName: "settingsHeader"
            width: parent.width
            height: 52 + (vm.topInset ? page.safeTop : 0)

            Row {
                anchors.left: parent.left
                anchors.leftMargin: 4
                anchors.bottom: parent.bottom
                height: 52
                spacing: 0

                IconButton {
                    objectName: "settingsBack"
                    visible: vm.showBack
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: vm.backGlyph
                    tip: vm.texts.back
                    onClicked: page.backClicked()
                }
                Item {
                    objectName: "settingsLeadingGap"
                    visible: vm.leadingGap
                    width: 8
                    height: 1
                }
                PlainLabel {
                    objectName: "settingsTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: vm.showBack ? 4 : 0
                    text: vm.texts.title
                    textStyle: ({ pixelSize: 16, weight: 600, lineHeight: 1.3, color: AppTheme.primaryText })
                }
            }
            IconButton {
                objectName: "settingsClose"
                visible: vm.showClose
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 6
                glyph: vm.closeGlyph
                tip: vm.texts.close
                onClicked: page.closeClicked()
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: AppTheme.divider
        }
    }

    Flickable {
        id: scroller

        objectName: "settingsBody"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}

        Column {
            id: body

            x: Math.max(32, (scroller.width - width) / 2)
            y: 24
            width: Math.min(600, scroller.width - 64)
            spacing: 20

            SettingsCard {
                title: vm.texts.generalTitle

                SettingsTile {
                    id: aliasTile

                    objectName: "aliasTile"
                    title: vm.texts.networkAlias
                    tappable: true
                    onClicked: vm.editAlias()

                    Row {
                        spacing: 4
                        Value {
                            objectName: "aliasValue"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.max(0, Math.min(implicitWidth, 220, aliasTile.trailingRoom - 24))
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            text: vm.alias
                        }
                        Glyph {
                            anchors.verticalCenter: parent.verticalCenter
                            icon: vm.chevronGlyph
                        }
                    }
                }
                SettingsDivider {}
                SettingsTile {
                    id: themeTile

                    title: vm.texts.brightness

                    Choice {
                        objectName: "themeChoice"
                        room: themeTile.trailingRoom
                        Accessible.name: vm.texts.brightness
                        Accessible.description: displayText
                        model: vm.themeOptions
                        currentIndex: vm.themeIndex
                        onActivated: index => vm.chooseTheme(index)
                    }
                }
                SettingsDivider {}
                SettingsTile {
                    id: languageTile

                    title: vm.texts.language

                    Choice {
                        objectName: "languageChoice"
                        room: languageTile.trailingRoom
                        Accessible.name: vm.texts.language
                        Accessible.description: displayText
                        model: vm.languageOptions
                        currentIndex: vm.languageIndex
                        displayText: vm.languageText
                        onActivated: index => vm.chooseLanguage(index)
                    }
                }
                SettingsDivider {}
                SettingsTile {
                    title: vm.texts.notifications

                    AppSwitch {
                        objectName: "notificationsSwitch"
                        Accessible.name: vm.texts.notifications
                        // Qt 6.4 lists these actions but does not act on them.
                        Accessible.onPressAction: { toggle(); toggled() }
                        Accessible.onToggleAction: { toggle(); toggled() }
                        checked: vm.messageNotifications
                        onToggled: vm.setNotifications(checked)
                    }
                }
                SettingsDivider {}
                SettingsTile {
                    title: vm.texts.minimizeToTray

                    AppSwitch {
                        objectName: "traySwitch"
                        Accessible.name: vm.texts.minimizeToTray
                        // Qt 6.4 lists these actions but does not act on them.
                        Accessible.onPressAction: { toggle(); toggled() }
                        Accessible.onToggleAction: { toggle(); toggled() }
                        checked: vm.minimizeToTray
                        onToggled: vm.setTrayOnClose(checked)
                    }
                }
            }

            SettingsCard {
                title: vm.texts.receiveTitle

                SettingsTile {
                    id: policyTile

                    title: vm.texts.confirmPolicy
                    subtitle: vm.policyHint

                    Choice {
                        objectName: "policyChoice"
                        room: policyTile.trailingRoom
                        Accessible.name: vm.texts.confirmPolicy
                        Accessible.description: displayText
                        model: vm.policyOptions
                        currentIndex: vm.policyIndex
                        onActivated: index => vm.choosePolicy(index)
                    }
                }
                SettingsDivider {}
                SettingsTile {
                    objectName: "destinationTile"
                    title: vm.texts.destination
                    subtitle: vm.destinationLabel
                    tappable: true
                    onClicked: vm.pickDownloadDirectory()

                    Glyph {
                        icon: vm.chevronGlyph
                    }
                }
                SettingsDivider {}
                SettingsTile {
                    title: vm.texts.autoFinish

                    AppSwitch {
                        objectName: "autoFinishSwitch"
                        Accessible.name: vm.texts.autoFinish
                        // Qt 6.4 lists these actions but does not act on them.
                        Accessible.onPressAction: { toggle(); toggled() }
                        Accessible.onToggleAction: { toggle(); toggled() }
                        checked: vm.autoFinish
                        onToggled: vm.autoFinish = checked
                    }
                }
                SettingsDivider {}
                SettingsTile {
                    title: vm.texts.saveToHistory

                    AppSwitch {
                        objectName: "saveToHistorySwitch"
                        Accessible.name: vm.texts.saveToHistory
                        // Qt 6.4 lists these actions but does not act on them.
                        Accessible.onPressAction: { toggle(); toggled() }
                        Accessible.onToggleAction: { toggle(); toggled() }
                        checked: vm.saveToHistory
                        onToggled: vm.saveToHistory = checked
                    }
                }
            }

            SettingsCard {
                title: vm.texts.networkTitle

                SettingsTile {
                    objectName: "portTile"
                    title: vm.texts.networkPort
                    tappable: true

                    Value {
                        objectName: "portValue"
                        text: vm.port
                    }
                }
                SettingsDivider {}
                SettingsTile {
                    title: vm.texts.httpsEncryption

                    AppSwitch {
                        objectName: "httpsSwitch"
                        Accessible.name: vm.texts.httpsEncryption
                        // Qt 6.4 lists these actions but does not act on them.
                        Accessible.onPressAction: { toggle(); toggled() }
                        Accessible.onToggleAction: { toggle(); toggled() }
                        checked: vm.httpsEncryption
                        onToggled: vm.httpsEncryption = checked
                    }
                }
            }

            SettingsCard {
                title: vm.texts.checkForUpdates

                SettingsTile {
                    objectName: "updateTile"
                    title: vm.texts.checkForUpdates
                    tappable: true
                    onClicked: vm.checkUpdate()

                    Item {
                        width: 20
                        height: 20

                        AppBusyIndicator {
                            objectName: "updateSpinner"
                            anchors.centerIn: parent
                            width: 16
                            height: 16
                            padding: 0
                            visible: vm.checking
                            running: visible
                        }
                        Glyph {
                            anchors.centerIn: parent
                            visible: !vm.checking
                            icon: vm.updateGlyph
                        }
                    }
                }
            }

            PlainLabel {
                objectName: "settingsFooter"
                topPadding: 4
                text: vm.footerText
                textStyle: ({ pixelSize: 12, weight: 400, lineHeight: 1.3, color: AppTheme.secondaryText })
            }
        }
    }

    Component {
        id: updateDialog

        UpdateDialog {
            onClosed: destroy()
        }
    }
}
