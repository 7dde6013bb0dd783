package kmtest;

import com.orvo.pyx.certdesk.basic.CMSKeyDatabase;
import com.orvo.pyx.certdesk.basic.KeyItem;
import java.util.ArrayList;
import java.util.List;

/** Java threads calling the natives on one database at the same time. */
public final class ThreadTest {
    private static final int THREADS = 8;
    private static final int CALLS = 200;

    public static void main(String[] args) throws Exception {
        Check.load();
        Chain chain = new Chain(new CMSKeyDatabase(), "threads");
        CMSKeyDatabase first = new CMSKeyDatabase();
        Check.eq("labels", 0, first.c_BuildKeyLabelList(chain.kdb, Chain.P));
        int labels = first.keyLabels.size();
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < THREADS; ++t) {
            int id = t;
            threads.add(new Thread(() -> {
                for (int i = 0; i < CALLS; ++i) {
                    if (i % 2 == 0) {
                        CMSKeyDatabase db = new CMSKeyDatabase();
                        int rc = db.c_BuildKeyLabelList(chain.kdb, Chain.P);
                        Check.yes("thread " + id + " list " + i,
                                  rc == 0 && db.keyLabels.size() == labels);
                    } else {
                        KeyItem item = new CMSKeyDatabase().c_GetKeyItemByLabel(
                                chain.kdb, Chain.P, "leaf", false);
                        Check.yes("thread " + id + " item " + i,
                                  item != null && "leaf".equals(item.label)
                                          && item.certificates != null);
                    }
                }
            }));
        }
        for (Thread t : threads)
            t.start();
        for (Thread t : threads)
            t.join();
        Check.done();
    }
}
