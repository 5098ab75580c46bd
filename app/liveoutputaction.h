#ifndef LIVEOUTPUTACTION_H
#define LIVEOUTPUTACTION_H

class BoardSession;
class QMainWindow;
class QToolBar;

// Message A live to a plotting tool, opt-in: its action in the tool bar, its
// settings in the store, applied at once and at every start; the sender hears
// the samples from the board session.
void addLiveOutputAction(QMainWindow *window, BoardSession *session, QToolBar *toolBar);

#endif // LIVEOUTPUTACTION_H
