# Run by pvbatch on a run's dump/fields.xmf (see paraview_check.sh): the collection holds the
# dumps at steps 0, 10 and 20 as three time steps, each grid has 12 x 8 x 4 nodes over
# 1.5 x 1 x 0.5 m, and "velocity" is one three-component array equal to (u, v, w) node by node.
import sys

from paraview import servermanager
from paraview.simple import XDMFReader, Xdmf3ReaderS

path = sys.argv[1]


def grid(reader, time):
    """The uniform grid the reader gives for one time step."""
    reader.UpdatePipeline(time)
    data = servermanager.Fetch(reader)
    while data.IsA("vtkMultiBlockDataSet"):
        data = data.GetBlock(0)
    return data


def check_times(reader, name):
    reader.UpdatePipelineInformation()
    times = list(reader.TimestepValues)
    if len(times) != 3 or times[0] != 0.0 or not times[0] < times[1] < times[2]:
        sys.exit("%s: expected three increasing time steps from 0, got %r" % (name, times))
    return times


# The XDMF reader: time steps, geometry, and the joined velocity.
reader = XDMFReader(FileNames=[path])
times = check_times(reader, "XDMF Reader")
data = grid(reader, times[-1])
if data.GetNumberOfPoints() != 12 * 8 * 4:
    sys.exit("expected 384 nodes, got %d" % data.GetNumberOfPoints())
bounds = data.GetBounds()
for got, want in zip(bounds, (0, 1.5, 0, 1, 0, 0.5)):
    if abs(got - want) > 1e-9:
        sys.exit("bounds %r, expected 0..1.5, 0..1, 0..0.5" % (bounds,))
points = data.GetPointData()
velocity = points.GetArray("velocity")
if velocity is None or velocity.GetNumberOfComponents() != 3:
    sys.exit("no three-component array named velocity")
components = [points.GetArray(name) for name in ("u", "v", "w")]
if any(c is None for c in components):
    sys.exit("the scalars u, v and w are missing")
moving = 0
for i in range(data.GetNumberOfPoints()):
    vector = velocity.GetTuple3(i)
    for k in range(3):
        if vector[k] != components[k].GetValue(i):
            sys.exit("velocity[%d] = %r differs from (u, v, w)" % (i, vector))
    moving += vector[0] != 0
if moving == 0:
    sys.exit("u is zero everywhere: the raw files were not read")

# The Xdmf3 reader (ParaView's default for .xmf) reads the time steps and every scalar.
reader3 = Xdmf3ReaderS(FileName=[path])
check_times(reader3, "Xdmf3 Reader S")
points3 = grid(reader3, times[-1]).GetPointData()
for name in ("u", "v", "w", "p", "massfr", "bc"):
    array = points3.GetArray(name)
    if array is None:
        sys.exit("Xdmf3 Reader S: no array %s" % name)
    if name == "u" and array.GetValue(5) != components[0].GetValue(5):
        sys.exit("Xdmf3 Reader S: u differs from the XDMF Reader's")

print("fields.xmf: %d time steps, velocity joined from u, v, w on %d nodes"
      % (len(times), data.GetNumberOfPoints()))
