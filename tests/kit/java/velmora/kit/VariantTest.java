package velmora.kit;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/**
 * Classes without the out-field m_outHandle: the operation runs, the call reports the failed
 * lookup. Runs on a class path of its own, since a class name binds once per JVM. The batch that
 * never reached Java is found under the first number the bindings issue.
 */
public class VariantTest {
  private KitFolders folders;
  private OrderServer server;

  @Before
  public void setUp() throws Exception {
    folders = new KitFolders();
    server = new OrderServer(folders.dir("Server"), folders.dir("Version"), "RI bn 500000");
  }

  @After
  public void tearDown() throws Exception {
    assertTrue(server.stop());
    folders.close();
  }

  @Test
  public void vexaReportsTheMissingFieldAndKeepsTheBatch() {
    Vexa vexa = new Vexa();
    folders.configure(vexa, server.port);
    assertEquals(0, vexa.dllInit(true));
    assertEquals(1030, vexa.dllCreateBasicBatch());
    assertTrue(vexa.dllIsHandleValid(1));
    assertEquals(0, vexa.dllGetRecordID(1));
    assertEquals(0x8200, Vexa.m_outInt);
    assertEquals(0, vexa.dllReset());
  }

  @Test
  public void linkwellReportsTheMissingFieldAndKeepsTheBatch() {
    Linkwell lw = new Linkwell();
    folders.configure(lw, server.port);
    assertEquals(0, lw.dllStartLW());
    assertEquals(2, lw.dllCreateBatch(0, 3, 0));
    assertEquals(0, lw.dllGetLocalBatchNumbers(10));
    assertEquals(1, Linkwell.m_outIntArray.length);
    assertEquals(0, lw.dllGetBatchAttyInt(1, 11));
    assertEquals(Linkwell.m_outIntArray[0], Linkwell.m_outInt);
    assertEquals(0, lw.dllStopLW());
  }
}
